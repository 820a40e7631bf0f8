// docs/reference.md is generated from the driver: it must be exactly what the generator gives
// today, so that the page never says something the code no longer does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/reference/reference.h"

namespace qormini::reference {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line where two texts part, counted from 1, with both versions of it.
std::string FirstDifference(const std::string& committed, const std::string& generated) {
  std::istringstream a(committed), b(generated);
  std::string line_a, line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "they differ only in the last line's ending";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(line) +
             "\n  committed: " + (more_a ? line_a : "(end of file)") +
             "\n  generated: " + (more_b ? line_b : "(end of file)");
    }
  }
}

TEST(ReferencePage, CommittedPageIsWhatTheDriverGives) {
  const std::string source = QORMINI_SOURCE_DIR;
  ReferencePage page = MakeReferencePage(ReadFile(source + "/tools/reference/reference.md.in"));
  ASSERT_EQ(page.error, "");
  const std::string committed = ReadFile(source + "/docs/reference.md");
  EXPECT_TRUE(committed == page.text)
      << "docs/reference.md is out of date (" << FirstDifference(committed, page.text)
      << ").\nRegenerate it with: cmake --build --preset default --target reference_page";
}

TEST(ReferencePage, TemplateAndGeneratorAgreeOnEveryTable) {
  EXPECT_EQ(MakeReferencePage("@dispatch_slots@").error,
            "the template places no @auto_select_examples@");
  EXPECT_EQ(MakeReferencePage("text @no_such_table@").error,
            "the template names @no_such_table@, which the generator does not know");
}

}  // namespace
}  // namespace qormini::reference
