#pragma once
// The console report of a benchmark run followed by the comparisons its
// benchmarks exist for, each a ratio of two runs' times from the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called once every run has finished; prints with the reporter's helpers.
  using Comparisons = std::function<void(RatioReporter&)>;
  explicit RatioReporter(Comparisons comparisons) : comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    comparisons_(*this);
  }

  // The run's time in the benchmark's own unit; none when it did not run or failed.
  std::optional<double> time_of(const std::string& name) const {
    auto found = seconds_.find(name);
    if (found == seconds_.end()) return std::nullopt;
    return found->second;
  }

  // "what: 3.20x" for slow ÷ fast, with the goal when one is given.
  void ratio(const std::string& what, const std::string& slow, const std::string& fast,
             std::optional<double> goal = std::nullopt) const {
    auto slow_time = time_of(slow);
    auto fast_time = time_of(fast);
    if (!slow_time || !fast_time) return;
    const double r = *slow_time / *fast_time;
    if (goal) {
      std::printf("%s: %.2fx (goal at least %.1fx) %s\n", what.c_str(), r, *goal, r >= *goal ? "ok" : "MISSED");
    } else {
      std::printf("%s: %.2fx\n", what.c_str(), r);
    }
  }

 private:
  Comparisons comparisons_;
  std::map<std::string, double> seconds_;
};

// The body of a benchmark program's main with the comparisons printed last.
inline int run_benchmarks(int argc, char** argv, RatioReporter::Comparisons comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace larkpin::bench
