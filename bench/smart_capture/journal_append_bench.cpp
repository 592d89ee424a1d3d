// Latency of one journal append as a step commit pays it: open, one write of
// the line, fdatasync, close. Each append is timed on its own so the
// percentiles show the tail the disk flush adds, reported as counters
// p50_us and p99_us (microseconds) beside the mean.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "platform/linux/files/posix_file_system.h"

namespace {

using namespace larkpin;

double percentile_us(std::vector<double> samples_us, double fraction) {
  if (samples_us.empty()) return 0;
  std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(samples_us.size() - 1));
  std::nth_element(samples_us.begin(), samples_us.begin() + static_cast<std::ptrdiff_t>(at), samples_us.end());
  return samples_us[at];
}

void report_percentiles(benchmark::State& state, const std::vector<double>& samples_us) {
  state.counters["p50_us"] = percentile_us(samples_us, 0.50);
  state.counters["p99_us"] = percentile_us(samples_us, 0.99);
}

template <class Record>
void append_records(benchmark::State& state, Record make_record) {
  capture_folder::testing::ScratchFolder folder;
  platform::PosixFileSystem files;
  std::vector<double> samples_us;
  std::uint64_t n = 0;
  for (auto _ : state) {
    auto record = make_record(n++);
    auto start = std::chrono::steady_clock::now();
    auto result = capture_folder::append_journal_record(files, {platform::FolderRoot::not_held(folder.path()), "journal.jsonl"}, record);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    double seconds = std::chrono::duration<double>(elapsed).count();
    state.SetIterationTime(seconds);
    samples_us.push_back(seconds * 1e6);
  }
  report_percentiles(state, samples_us);
}

// The longest line a session writes: an asset with its capture metadata.
void BM_JournalAppendAssetCommitted(benchmark::State& state) {
  append_records(state, [](std::uint64_t n) { return capture_folder::testing::asset_committed_record(n); });
}
BENCHMARK(BM_JournalAppendAssetCommitted)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_JournalAppendStateChanged(benchmark::State& state) {
  append_records(state, [](std::uint64_t n) {
    return capture_folder::testing::state_changed_record(n % 2 ? capture_records::SessionStatus::Paused
                                                              : capture_records::SessionStatus::Recording);
  });
}
BENCHMARK(BM_JournalAppendStateChanged)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
