// The listing of interrupted captures, which the page asks for at start-up
// and every time the main window comes back. Two capture roots hold the same
// three interrupted captures; one of them also holds 1,000 completed ones,
// each with two 64 KiB screenshots, as a user's history grows. Printed after
// the runs as ratios in one run:
//   - listing with the history against listing without it (what the history
//     costs the user);
//   - judging every folder as an interrupted one, screenshots hashed, against
//     the listing, both with the history (the work the listing leaves out).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "capture_folder/sample_capture.h"
#include "common/ratio_reporter.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/journal_replay.h"
#include "smart_capture/recovery/recovery.h"
#include "smart_capture/recovery/session_folder.h"

namespace {

using namespace larkpin;
using capture_records::SessionStatus;
namespace fs = std::filesystem;

constexpr int kInterrupted = 3;
constexpr int kCompleted = 1000;
constexpr std::size_t kScreenshotBytes = 65'536;

std::string session_id(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", static_cast<unsigned>(n));
  return id;
}

void write_session(const fs::path& root, int n, SessionStatus last) {
  smart_capture::testing::SessionFolderBuilder b;
  b.session_id = session_id(n);
  b.folder = root / b.session_id;
  b.started();
  b.state(SessionStatus::Ready);
  const std::string screenshot(kScreenshotBytes, static_cast<char>('a' + n % 26));
  for (std::uint64_t k = 0; k < 2; ++k) {
    capture_records::JournalRecord record;
    record.value = capture_records::AssetCommitted{b.add_asset(k, screenshot), 0};
    b.records.push_back(std::move(record));
  }
  b.step(0);
  b.state(last);
  b.write_journal();
}

// Both roots, made once for every benchmark of the run.
struct Roots {
  capture_folder::testing::ScratchFolder scratch;
  fs::path without_history = scratch / "without-history";
  fs::path with_history = scratch / "with-history";
  Roots() {
    for (int n = 0; n < kInterrupted; ++n) {
      write_session(without_history, n, SessionStatus::Recording);
      write_session(with_history, n, SessionStatus::Recording);
    }
    for (int n = kInterrupted; n < kInterrupted + kCompleted; ++n) {
      write_session(with_history, n, SessionStatus::Completed);
    }
  }
};

Roots& roots() {
  static Roots made;
  return made;
}

void list(benchmark::State& state, const fs::path& root) {
  platform::PosixFileSystem files;
  smart_capture::RecoveryContext context{root, {}, std::chrono::system_clock::now()};
  for (auto _ : state) {
    auto listed = smart_capture::recoverable_sessions(files, context);
    if (!listed || listed->size() != kInterrupted) {
      state.SkipWithError("the three interrupted captures were not listed");
      break;
    }
    benchmark::DoNotOptimize(listed->data());
  }
}

void BM_Listing_NoHistory(benchmark::State& state) { list(state, roots().without_history); }
BENCHMARK(BM_Listing_NoHistory)->Unit(benchmark::kMillisecond);

void BM_Listing_1000CompletedCaptures(benchmark::State& state) { list(state, roots().with_history); }
BENCHMARK(BM_Listing_1000CompletedCaptures)->Unit(benchmark::kMillisecond);

// The alternative: every folder judged whole, its screenshots hashed, before
// the completed ones are passed over.
void BM_JudgingEveryFolder_1000CompletedCaptures(benchmark::State& state) {
  platform::PosixFileSystem files;
  const fs::path& root = roots().with_history;
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    std::size_t interrupted = 0;
    for (int n = 0; n < kInterrupted + kCompleted; ++n) {
      auto replay = smart_capture::replay_journal(files, platform::FolderRoot::not_held(root / session_id(n)), session_id(n), now);
      if (replay.session.status != SessionStatus::Completed) ++interrupted;
    }
    if (interrupted != kInterrupted) {
      state.SkipWithError("the three interrupted captures were not found");
      break;
    }
  }
}
BENCHMARK(BM_JudgingEveryFolder_1000CompletedCaptures)->Unit(benchmark::kMillisecond);

void compare(const bench::RatioReporter& report) {
  report.ratio("listing with 1,000 completed captures against none", "BM_Listing_1000CompletedCaptures",
               "BM_Listing_NoHistory");
  report.ratio("judging every folder against the listing, 1,000 completed captures",
               "BM_JudgingEveryFolder_1000CompletedCaptures", "BM_Listing_1000CompletedCaptures");
}

}  // namespace

int main(int argc, char** argv) { return larkpin::bench::run_benchmarks(argc, argv, compare); }
