// Launch to first painted page, and the memory of the program with its web
// processes once the page is up, on a private display, against a bare
// WebKitGTK window that shows the same page with the same settings
// (bare_page_window.cpp) in the same run. Each iteration starts a fresh
// display, session bus and process for each. Target on the development
// machine: under 1.5 s to the painted page.
//
// The memory is proportional set size. The label breaks it down per process
// and per class of mapping for both, then names what the program's main
// process maps beyond the bare window's: its own libraries, and of those
// the ones that only video mode needs.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "library_closure.h"
#include "memory_breakdown.h"
#include "platform_gtk/program_fixture.h"

namespace {

using namespace larkpin::testing;
namespace bench = larkpin::bench;

struct Run final : ProgramFixture {
  void TestBody() override {}
};

constexpr auto kSettle = std::chrono::seconds(2);

struct Measured {
  double seconds = 0;
  bench::TreeMemory memory;
  bool painted = false;
};

Measured measure_program() {
  Measured out;
  Run run;
  run.SetUp();
  auto start = std::chrono::steady_clock::now();
  run.start_program();
  out.painted = run.wait_line("painted main ", std::chrono::milliseconds(20000)).has_value();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(kSettle);
  out.memory = bench::memory_of_tree(run.program);
  run.TearDown();
  return out;
}

Measured measure_bare_window() {
  Measured out;
  Run run;
  run.SetUp();
  auto printed = run.dir / "bare-stdout.txt";
  auto start = std::chrono::steady_clock::now();
  pid_t bare = spawn_process({LARKPIN_BARE_WINDOW}, run.env_with(), printed.string());
  auto deadline = start + std::chrono::seconds(20);
  while (bare > 0 && !out.painted && std::chrono::steady_clock::now() < deadline) {
    out.painted = read_whole(printed).find("painted main ") != std::string::npos;
    if (!out.painted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(kSettle);
  out.memory = bench::memory_of_tree(bare);
  end_group(bare);
  run.TearDown();
  return out;
}

const bench::ProcessMemory* main_of(const bench::TreeMemory& tree) {
  for (const bench::ProcessMemory& m : tree.processes) {
    if (m.role == "main") return &m;
  }
  return nullptr;
}

// "main's own 21.4 MB: libraries 17.9 (video mode only 11.2: libavcodec 6.1, …), other 3.5"
std::string main_extra_text(const bench::TreeMemory& program, const bench::TreeMemory& bare) {
  const bench::ProcessMemory* own = main_of(program);
  const bench::ProcessMemory* base = main_of(bare);
  if (!own || !base) return "no main process";
  static const std::set<std::string> video_only = bench::video_only_libraries(LARKPIN_PROGRAM, LARKPIN_MEDIA_MODULE);
  double libraries = 0, video = 0;
  std::vector<std::pair<double, std::string>> video_parts;
  for (const auto& [name, mb] : own->pss_mb_by_library) {
    if (base->pss_mb_by_library.count(name)) continue;
    libraries += mb;
    if (video_only.count(name)) {
      video += mb;
      video_parts.emplace_back(mb, name);
    }
  }
  std::sort(video_parts.rbegin(), video_parts.rend());
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(1);
  out << "main's own " << own->pss_mb - base->pss_mb << " MB: libraries the bare window does not load " << libraries
      << " (only video mode needs " << video;
  for (std::size_t i = 0; i < video_parts.size() && i < 4; ++i) {
    out << (i ? ", " : ": ") << video_parts[i].second << ' ' << video_parts[i].first;
  }
  out << "), the rest " << own->pss_mb - base->pss_mb - libraries;
  return out.str();
}

void BM_LaunchToPaintedPage(benchmark::State& state) {
  Measured program, bare;
  double bare_seconds = 0;
  for (auto _ : state) {
    program = measure_program();
    if (!program.painted) state.SkipWithError("the program's page never painted");
    state.SetIterationTime(program.seconds);
    bare = measure_bare_window();
    if (!bare.painted) state.SkipWithError("the bare window's page never painted");
    bare_seconds += bare.seconds;
  }
  state.counters["pss_MB"] = program.memory.pss_mb;
  state.counters["bare_pss_MB"] = bare.memory.pss_mb;
  if (bare.memory.pss_mb > 0) state.counters["pss_vs_bare"] = program.memory.pss_mb / bare.memory.pss_mb;
  if (program.memory.distinct_mb > 0 && bare.memory.distinct_mb > 0) {
    state.counters["distinct_MB"] = program.memory.distinct_mb;
    state.counters["bare_distinct_MB"] = bare.memory.distinct_mb;
  }
  state.counters["bare_paint_s"] = bare_seconds / static_cast<double>(state.iterations());
  for (const bench::ProcessMemory& m : program.memory.processes) state.counters[m.role + "_pss_MB"] += m.pss_mb;
  for (const bench::ProcessMemory& m : bare.memory.processes) state.counters["bare_" + m.role + "_pss_MB"] += m.pss_mb;
  state.SetLabel("program: " + bench::breakdown_text(program.memory) + " | bare window: " +
                 bench::breakdown_text(bare.memory) + " | " + main_extra_text(program.memory, bare.memory));
}
BENCHMARK(BM_LaunchToPaintedPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
