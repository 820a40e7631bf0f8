// What the qorsim tests share: the example scenarios, files read whole, and runs read back from
// their JSON trace.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qorsim/program.h"

namespace qormini::qorsim {

using Json = nlohmann::ordered_json;

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// "default.toml" -> the file in the source tree's examples/.
inline std::string ExamplePath(const std::string& name) {
  return std::string(QORSIM_SOURCE_DIR) + "/examples/" + name;
}

// A run's JSON trace, line by line.
struct Trace {
  Json header;  // the first line: the format's version and the initial state
  std::vector<Json> events;
  Json final_state;  // the object under "final"
};

inline Trace ParseTrace(const std::string& text) {
  Trace trace;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Json object = Json::parse(line);
    if (object.contains("version")) {
      trace.header = object;
    } else if (object.contains("final")) {
      trace.final_state = object["final"];
    } else {
      trace.events.push_back(object);
    }
  }
  return trace;
}

// The trace of a scenario given as text, as `qorsim --json` writes it.
inline Trace TraceOfText(std::string_view scenario) {
  std::ostringstream out, err;
  ProgramOptions options;
  options.json = true;
  EXPECT_EQ(RunScenarioText(scenario, "test.toml", options, out, err), kExitRan) << err.str();
  return ParseTrace(out.str());
}

// The trace of an example, as `qorsim --json examples/NAME` writes it.
inline Trace TraceOfExample(const std::string& name) {
  std::ostringstream out, err;
  ProgramOptions options;
  options.json = true;
  options.file = ExamplePath(name);
  EXPECT_EQ(RunProgram(options, out, err), kExitRan) << err.str();
  return ParseTrace(out.str());
}

}  // namespace qormini::qorsim
