// Fuzz target: qorsim on arbitrary scenario text. Every input either runs (exit status 0,
// nothing on the error stream) or is refused as unreadable (exit status 2, one line that names
// the file); it never crashes, hangs or throws. Both outputs are produced: the JSON trace and
// the report with every access.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "tools/qorsim/program.h"

namespace {

// Takes the report and the trace without keeping them.
class NullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void Fail(const char* what, std::string_view text, const std::string& err) {
  std::fprintf(stderr, "%s\n--- error stream ---\n%s\n--- scenario text ---\n%.*s\n", what,
               err.c_str(), static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qormini::qorsim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool json : {true, false}) {
    NullBuffer sink;
    std::ostream out(&sink);
    std::ostringstream err;
    ProgramOptions options;
    options.json = json;
    options.trace = true;
    int status = RunScenarioText(text, "fuzz.toml", options, out, err);
    const std::string message = err.str();
    if (status == kExitRan) {
      if (!message.empty()) Fail("ran, but wrote to the error stream", text, message);
    } else if (status == kExitUnreadable) {
      bool one_line = !message.empty() && message.find('\n') == message.size() - 1;
      if (!one_line || message.find("fuzz.toml") == std::string::npos) {
        Fail("refused without one line naming the file", text, message);
      }
    } else {
      Fail("exit status neither 0 nor 2", text, message);
    }
  }
  return 0;
}
