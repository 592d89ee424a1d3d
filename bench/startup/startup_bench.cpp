// Launch to first painted page, and the memory of the program with its web
// processes once the page is up, on a private display. Each iteration starts
// a fresh display, session bus and program. Targets on the development
// machine: under 1.5 s to the painted page, at most 200 MB proportional set
// size for the program with its web and network processes. The label breaks
// the memory down per process and per class of mapping.

#include <benchmark/benchmark.h>

#include "memory_breakdown.h"
#include "platform_gtk/program_fixture.h"

namespace {

using namespace larkpin::testing;
namespace bench = larkpin::bench;

struct Run final : ProgramFixture {
  void TestBody() override {}
};

void BM_LaunchToPaintedPage(benchmark::State& state) {
  bench::TreeMemory last;
  for (auto _ : state) {
    Run run;
    run.SetUp();
    auto start = std::chrono::steady_clock::now();
    run.start_program();
    auto painted = run.wait_line("painted main ", std::chrono::milliseconds(20000));
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!painted) state.SkipWithError("the page never painted");
    state.SetIterationTime(elapsed);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    last = bench::memory_of_tree(run.program);
    run.TearDown();
  }
  state.counters["rss_MB"] = last.rss_mb;
  state.counters["pss_MB"] = last.pss_mb;
  if (last.distinct_mb > 0) state.counters["distinct_MB"] = last.distinct_mb;
  for (const bench::ProcessMemory& m : last.processes) state.counters[m.role + "_pss_MB"] += m.pss_mb;
  for (const auto& [name, mb] : last.pss_mb_by_class) state.counters[name + "_MB"] = mb;
  state.SetLabel(bench::breakdown_text(last));
}
BENCHMARK(BM_LaunchToPaintedPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
