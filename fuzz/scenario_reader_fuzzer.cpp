// Fuzz target: qorsim on arbitrary scenario text. Every input is either read and run (nothing
// on the error stream) or refused as unreadable (one line that names the file); it never
// crashes, hangs or throws. A scenario that is read runs once, with both writers watching: the
// JSON trace and the report with every access.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "tools/qorsim/program.h"
#include "tools/qorsim/showing/report.h"
#include "tools/qorsim/showing/trace_json.h"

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
  constexpr std::string_view kFile = "fuzz.toml";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ostringstream err;
  std::optional<Scenario> scenario = LoadScenarioText(text, kFile, err);
  if (!scenario) {
    const std::string message = err.str();
    bool one_line = !message.empty() && message.find('\n') == message.size() - 1;
    if (!one_line || message.find(kFile) == std::string::npos) {
      Fail("refused without one line naming the file", text, message);
    }
    return 0;
  }
  NullBuffer sink;
  std::ostream out(&sink);
  Machine machine(*scenario, NativeModuleFactory());
  JsonTraceWriter json(out);
  HumanReport report(out, {.trace = true});
  report.Begin(std::string(kFile), *scenario);
  RunObservers writers;
  writers.Add(json);
  writers.Add(report);
  RunScenario(*scenario, machine, writers);
  if (!err.str().empty()) Fail("ran, but wrote to the error stream", text, err.str());
  return 0;
}
