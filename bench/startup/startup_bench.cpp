// Launch to first painted page, and the memory of the program with its web
// processes once the page is up, on a private display. Each iteration starts
// a fresh display, session bus and program. Targets on the development
// machine: under 1.5 s to the painted page, under 200 MB resident.

#include <benchmark/benchmark.h>
#include <dirent.h>

#include "platform_gtk/program_fixture.h"

namespace {

using namespace larkpin::testing;

struct Memory {
  double rss_mb = 0, pss_mb = 0;
};

long field_kb(const std::string& text, const std::string& key) {
  auto at = text.find(key);
  return at == std::string::npos ? 0 : std::stol(text.substr(at + key.size()));
}

// The program and every process below it (the web and network processes).
Memory memory_of_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  ::closedir(proc);
  Memory m;
  for (auto [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : 0;
    if (p != root) continue;
    std::string status = read_whole("/proc/" + std::to_string(pid) + "/status");
    std::string rollup = read_whole("/proc/" + std::to_string(pid) + "/smaps_rollup");
    m.rss_mb += field_kb(status, "VmRSS:") / 1024.0;
    m.pss_mb += field_kb(rollup, "Pss:") / 1024.0;
  }
  return m;
}

struct Run final : ProgramFixture {
  void TestBody() override {}
};

void BM_LaunchToPaintedPage(benchmark::State& state) {
  Memory last;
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
    last = memory_of_tree(run.program);
    run.TearDown();
  }
  state.counters["rss_MB"] = last.rss_mb;
  state.counters["pss_MB"] = last.pss_mb;
}
BENCHMARK(BM_LaunchToPaintedPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
