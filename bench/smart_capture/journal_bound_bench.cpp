// The listing of one interrupted capture whose journal holds as many steps
// of the sizes a real capture writes as the program lets it take (the room
// kept for the closing records left free; the screenshots themselves are
// left out, so none is hashed), and of the same journal once completed. Each listing's peak resident memory growth is
// reported against the journal's size. Printed after the runs as ratios in
// one run:
//   - the listing against reading the journal's bytes whole (the least any
//     reading of the whole file costs);
//   - the completed journal's listing against the same.
// The manifest the same records make is written once, its size printed
// beside the journal's (what the manifest bound is chosen against).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "capture_records/file_bounds.h"
#include "common/ratio_reporter.h"
#include "json/de.h"
#include "platform/file_io/whole_file.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/recovery.h"
#include "support/peak_memory.h"

namespace {

using namespace larkpin;
using capture_records::JournalRecord;
using capture_records::SessionStatus;
namespace fs = std::filesystem;

constexpr const char* kInterruptedId = "10000000-0000-4000-8000-000000000000";
constexpr const char* kCompletedId = "20000000-0000-4000-8000-000000000000";

// A click as the step worker records it, with what the accessibility probe found.
capture_records::NativeStep sample_click(std::uint32_t index) {
  capture_records::NativeStep step;
  char id[32];
  std::snprintf(id, sizeof id, "step-%04u", index);
  step.id = id;
  step.index = index;
  step.before_asset_id = capture_records::asset_id(index);
  step.after_asset_id = capture_records::asset_id(index + 1);
  step.trigger.occurred_at_ms = 1000u * index;
  step.trigger.x = 812.5;
  step.trigger.y = 431.25;
  step.trigger.normalized_x = 0.4231770833;
  step.trigger.normalized_y = 0.3993055556;
  step.trigger.label = "Click 저장 button";
  step.trigger.selector = "frame[name=\"main\"] > panel > tool bar > push button[name=\"저장\"]";
  step.trigger.accessible_name = "저장";
  step.trigger.role = "push button";
  step.trigger.rect = capture_records::NativeRect{780.0, 415.0, 65.0, 32.0};
  step.trigger.url = "https://intranet.example.com/projects/quarterly-report/documents/edit?id=4711";
  step.trigger.interaction_context = json::parse_value(
      R"({"application":"Document Editor","windowTitle":"Quarterly report – Document Editor","processName":"doc-editor","elementPath":["frame","panel","tool bar","push button"]})")
                                         .value();
  return step;
}

struct Capture {
  test_support::ScratchFolder scratch;
  fs::path root = scratch / "captures";
  std::uint64_t journal_bytes = 0;
  std::uint64_t manifest_bytes = 0;
  std::size_t steps = 0;

  Capture() {
    fs::create_directories(root / kInterruptedId);
    fs::create_directories(root / kCompletedId);
    JournalRecord started = capture_folder::testing::session_started_record();
    capture_records::NativeCaptureManifestV1 manifest = capture_folder::testing::sample_manifest(0);
    std::string journal;
    auto add = [&journal](const JournalRecord& record) { journal += capture_records::journal_line(record); };
    std::get<capture_records::SessionStarted>(started.value).session_id = kInterruptedId;
    add(started);
    add(JournalRecord{capture_records::StateChanged{SessionStatus::Recording}});
    const std::string completed_line =
        capture_records::journal_line(JournalRecord{capture_records::StateChanged{SessionStatus::Completed}});
    for (std::uint32_t k = 0;; ++k) {
      const JournalRecord asset = capture_folder::testing::asset_committed_record(k);
      const JournalRecord step{capture_records::StepCommitted{sample_click(k)}};
      const std::string lines = capture_records::journal_line(asset) + capture_records::journal_line(step);
      if (journal.size() + lines.size() > capture_records::kMaxJournalBytes - capture_records::kJournalClosingRoomBytes)
        break;
      journal += lines;
      manifest.assets.push_back(std::get<capture_records::AssetCommitted>(asset.value).asset);
      manifest.steps.push_back(std::get<capture_records::StepCommitted>(step.value).step);
      ++steps;
    }
    std::ofstream(root / kInterruptedId / "journal.jsonl", std::ios::binary) << journal;
    journal_bytes = journal.size();
    // The same records under the other id, closed as a finished capture is.
    std::string renamed = journal;
    renamed.replace(renamed.find(kInterruptedId), std::string(kInterruptedId).size(), kCompletedId);
    std::ofstream(root / kCompletedId / "journal.jsonl", std::ios::binary) << renamed << completed_line;

    platform::PosixFileSystem files;
    const fs::path manifest_path = scratch / "manifest-v1.json";
    if (capture_folder::write_manifest_atomically(files, platform::PathBeneath{platform::FolderRoot::not_held(scratch.path()), "manifest-v1.json"}, manifest)) {
      manifest_bytes = fs::file_size(manifest_path);
    }
  }
};

Capture& capture() {
  static Capture made;
  return made;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// Runs body once per iteration and reports the largest peak growth seen.
// Memory freed before is handed back to the system first, so that the heap
// it leaves resident does not hide the growth.
template <class Body>
void measure(benchmark::State& state, Body body) {
  capture();
  std::uint64_t largest_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    test_support::reset_peak_resident_bytes();
    const std::uint64_t before = test_support::peak_resident_bytes();
    if (!body()) {
      state.SkipWithError("the journal did not read as it should");
      return;
    }
    largest_growth = std::max(largest_growth, test_support::peak_resident_bytes() - before);
  }
  state.counters["journal_MiB"] = mib(capture().journal_bytes);
  state.counters["peak_growth_MiB"] = mib(largest_growth);
  state.counters["growth_per_journal_byte"] =
      static_cast<double>(largest_growth) / static_cast<double>(capture().journal_bytes);
}

bool list_one(const char* only_id, std::size_t expected) {
  platform::PosixFileSystem files;
  smart_capture::RecoveryContext context{capture().root, {}, std::chrono::system_clock::now()};
  auto listed = smart_capture::recoverable_sessions(files, context);
  if (!listed || listed->size() != expected) return false;
  if (expected == 1 && ((*listed)[0].session_id != only_id || (*listed)[0].step_count != capture().steps)) return false;
  return true;
}

void BM_Listing_InterruptedJournalUnderTheBound(benchmark::State& state) {
  // Both folders are listed; only the interrupted one has its records read.
  measure(state, [] { return list_one(kInterruptedId, 1); });
}
BENCHMARK(BM_Listing_InterruptedJournalUnderTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplayingTheCompletedJournal_Alone(benchmark::State& state) {
  // The completed one alone, as preserve would read it (records kept).
  measure(state, [] {
    platform::PosixFileSystem files;
    auto replay = smart_capture::replay_journal(files, platform::FolderRoot::not_held(capture().root / kCompletedId), kCompletedId,
                                                std::chrono::system_clock::now());
    return replay.records.size() == 2 * capture().steps + 3;
  });
}
BENCHMARK(BM_ReplayingTheCompletedJournal_Alone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadingTheJournalWhole(benchmark::State& state) {
  measure(state, [] {
    platform::PosixFileSystem files;
    auto bytes = platform::read_whole_file(files, capture().root / kInterruptedId / "journal.jsonl",
                                           platform::LinkPolicy::Refuse, capture_records::kMaxJournalBytes);
    benchmark::DoNotOptimize(bytes);
    return bytes.has_value() && bytes->size() == capture().journal_bytes;
  });
}
BENCHMARK(BM_ReadingTheJournalWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

void compare(const bench::RatioReporter& report) {
  std::printf("journal: %.1f MiB, %zu steps (%.0f bytes a step); the manifest of the same records: %.1f MiB (%.2fx)\n",
              mib(capture().journal_bytes), capture().steps,
              static_cast<double>(capture().journal_bytes) / static_cast<double>(capture().steps),
              mib(capture().manifest_bytes),
              static_cast<double>(capture().manifest_bytes) / static_cast<double>(capture().journal_bytes));
  report.ratio("listing the two captures against reading the interrupted journal whole",
               "BM_Listing_InterruptedJournalUnderTheBound/iterations:3", "BM_ReadingTheJournalWhole/iterations:3");
  report.ratio("replaying one journal against reading it whole", "BM_ReplayingTheCompletedJournal_Alone/iterations:3",
               "BM_ReadingTheJournalWhole/iterations:3");
}

}  // namespace

int main(int argc, char** argv) { return larkpin::bench::run_benchmarks(argc, argv, compare); }
