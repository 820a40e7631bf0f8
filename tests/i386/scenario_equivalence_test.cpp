// Every example scenario, run by qorsim natively and on the i386 image: the JSON traces must be
// the same, event by event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scenario_generator.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

std::vector<std::string> TraceLines(const std::string& text, const std::string& name,
                                    ModuleFactory module) {
  ProgramOptions options;
  options.json = true;
  options.module = std::move(module);
  std::ostringstream out, err;
  EXPECT_EQ(RunScenarioText(text, name, options, out, err), kExitRan) << err.str();
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ExpectSameTraces(const std::string& text, const std::string& name) {
  std::vector<std::string> native = TraceLines(text, name, NativeModuleFactory());
  std::vector<std::string> emulated = TraceLines(text, name, I386ModuleFactory());
  ASSERT_FALSE(native.empty());
  ASSERT_EQ(native.size(), emulated.size());
  for (size_t i = 0; i < native.size(); ++i) EXPECT_EQ(native[i], emulated[i]) << "line " << i;
}

TEST(ScenarioEquivalence, EveryExampleGivesTheSameTraceOnI386) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(QORMINI_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".toml") files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), 5u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    ExpectSameTraces(text.str(), file.string());
  }
}

TEST(ScenarioEquivalence, TheBuiltInScenarioGivesTheSameTraceOnI386) {
  ExpectSameTraces(std::string(DefaultScenarioText()), "built-in");
}

// Random host traffic, hostile included, written out as scenario files. A failing seed is
// reproduced with: build/tests/print_scenario SEED > s.toml, then qorsim s.toml --json with and
// without --cpu i386.
TEST(ScenarioEquivalence, GeneratedScenariosGiveTheSameTraceOnI386) {
  constexpr uint64_t kSeeds = 300;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSameTraces(sim::ToToml(sim::GenerateScenario(seed)), "seed-" + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;  // one seed's differences are enough to read
  }
}

}  // namespace
}  // namespace qormini::qorsim
