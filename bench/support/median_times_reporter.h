#pragma once

// The console output as usual, and the median (or only) times of every
// benchmark kept for the ratios a benchmark prints at its end. Both
// wall-clock and CPU time: on a busy machine the wall clock also counts time
// the benchmark did not run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace velodial::bench {

class MedianTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool only = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || only) {
        times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
  }
  struct Times {
    double real = 0, cpu = 0;
  };
  std::map<std::string, Times> times;
};

}  // namespace velodial::bench
