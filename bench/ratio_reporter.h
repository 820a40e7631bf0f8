// A benchmark reporter that prints the usual lines, then the ratio of the image's run to the
// native one for each pair it is given, from CPU time (the machine is shared; CPU time is
// steadier), of the medians when the runs are repeated.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qormini::bench {

struct RatioPair {
  std::string label;
  std::string image;   // the run's name, as "Rates/i386"
  std::string native;  // as "Rates/native"
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions, the median stands for the runs.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      cpu_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const RatioPair& pair : pairs_) {
      auto image = cpu_.find(pair.image), native = cpu_.find(pair.native);
      if (image == cpu_.end() || native == cpu_.end()) continue;
      std::printf("%-24s i386/native %8.1f\n", pair.label.c_str(), image->second / native->second);
    }
  }

 private:
  std::vector<RatioPair> pairs_;
  std::map<std::string, double> cpu_;
};

}  // namespace qormini::bench
