// Every example scenario, run by qorsim natively and on the i386 image: the JSON traces must be
// the same, event by event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/generator/scenario_generator.h"
#include "tests/i386/placements.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/showing/trace_json.h"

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

void ExpectSameLines(const std::vector<std::string>& native,
                     const std::vector<std::string>& emulated) {
  ASSERT_FALSE(native.empty());
  ASSERT_EQ(native.size(), emulated.size());
  for (size_t i = 0; i < native.size(); ++i) EXPECT_EQ(native[i], emulated[i]) << "line " << i;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> TraceLines(const Scenario& scenario, const ModuleFactory& module) {
  Machine machine(scenario, module);
  std::ostringstream out;
  JsonTraceWriter writer(out);
  RunScenario(scenario, machine, writer);
  return Lines(out.str());
}

// At every placement of the module's objects.
void ExpectSameTraces(const std::string& text, const std::string& name) {
  const std::vector<std::string> native = TraceLines(text, name, NativeModuleFactory());
  for (const sim::Placement& placement : sim::kPlacements) {
    SCOPED_TRACE(placement.name);
    ExpectSameLines(native, TraceLines(text, name, I386ModuleFactory(placement.Module())));
  }
}

// Counting the image's instructions adds "instructions" as the last field of every call event,
// 0 where the host's own code answered, and changes nothing else.
void ExpectCountsOnCallsOnly(const std::string& text, const std::string& name) {
  static const std::regex kCount(R"(,"instructions":(\d+)\}$)");
  std::vector<std::string> counted = TraceLines(text, name, CountingI386ModuleFactory());
  for (std::string& line : counted) {
    SCOPED_TRACE(line);
    std::smatch count;
    bool has_count = std::regex_search(line, count, kCount);
    bool is_call = line.find(R"("entry":)") != std::string::npos;
    ASSERT_EQ(has_count, is_call);
    if (!has_count) continue;
    bool host_answered = line.find(R"("entry":"host default")") != std::string::npos;
    EXPECT_EQ(std::stoull(count[1]) == 0, host_answered);
    line = std::regex_replace(line, kCount, "}");
  }
  ExpectSameLines(TraceLines(text, name, NativeModuleFactory()), counted);
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> ExampleFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(QORMINI_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".toml") files.push_back(entry.path());
  }
  return files;
}

TEST(ScenarioEquivalence, EveryExampleGivesTheSameTraceOnI386) {
  std::vector<std::filesystem::path> files = ExampleFiles();
  ASSERT_GE(files.size(), 5u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    ExpectSameTraces(FileText(file), file.string());
  }
}

// An engine outlives its machine and keeps the code it translated; what it ran before, with or
// without counting, must not change a count.
TEST(InstructionCounts, DoNotDependOnWhatTheEngineRanBefore) {
  std::string text(DefaultScenarioText());
  std::vector<std::string> first = TraceLines(text, "built-in", CountingI386ModuleFactory());
  TraceLines(text, "built-in", I386ModuleFactory());
  EXPECT_EQ(TraceLines(text, "built-in", CountingI386ModuleFactory()), first);
}

// The code runs the same instructions wherever its objects lie: a fixup changes an address,
// never the path.
TEST(InstructionCounts, DoNotDependOnWhereTheObjectsLie) {
  for (const auto& file : ExampleFiles()) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = FileText(file);
    std::vector<std::string> first;
    for (const sim::Placement& placement : sim::kPlacements) {
      SCOPED_TRACE(placement.name);
      std::vector<std::string> counted =
          TraceLines(text, file.string(), CountingI386ModuleFactory(placement.Module()));
      if (first.empty()) first = counted;
      EXPECT_EQ(counted, first);
    }
  }
}

TEST(InstructionCounts, EveryExampleCountsEachCallAndChangesNothingElse) {
  for (const auto& file : ExampleFiles()) {
    SCOPED_TRACE(file.filename().string());
    ExpectCountsOnCallsOnly(FileText(file), file.string());
  }
}

TEST(ScenarioEquivalence, TheBuiltInScenarioGivesTheSameTraceOnI386) {
  ExpectSameTraces(std::string(DefaultScenarioText()), "built-in");
}

// Random host traffic, hostile included, replayed as generated. A failing seed is
// reproduced with: build/tests/print_scenario SEED > s.toml, then qorsim s.toml --json with and
// without --cpu i386.
TEST(ScenarioEquivalence, GeneratedScenariosGiveTheSameTraceOnI386) {
  constexpr uint64_t kSeeds = 3000;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scenario scenario = sim::GenerateScenario(seed);
    const std::vector<std::string> native = TraceLines(scenario, NativeModuleFactory());
    for (const sim::Placement& placement : sim::kPlacements) {
      SCOPED_TRACE(placement.name);
      ExpectSameLines(native, TraceLines(scenario, I386ModuleFactory(placement.Module())));
    }
    if (::testing::Test::HasFailure()) return;  // one seed's differences are enough to read
  }
}

}  // namespace
}  // namespace qormini::qorsim
