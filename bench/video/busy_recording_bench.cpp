// Whether video mode keeps pace on a busy machine, against a screen recorder
// of the same display: a private 1920 × 1080 display shows a moving test
// pattern at 30 pictures a second; the program's recorder (the real X11
// capture, the media module's FFmpeg sink) records the display without
// sound as clips of about 3 s, then ffmpeg's x11grab, with the clip sink's
// encoder settings, records it as long. Once on an idle machine, once with
// a busy loop on every core. For each: the pictures each file holds per
// second of its span (ffprobe's count), ours ÷ ffmpeg's, the CPU seconds of
// each recorded second, and the frames due that the files do not hold. The
// display server, the pattern and ffmpeg each run in a session of their own,
// as on a desktop, and the busy loops too: where the kernel shares the
// processor out by session, ffmpeg and the program get alike.
//
//   busy_recording_bench [--recording_seconds=N] [benchmark flags]
// Each recording lasts 10 s unless told; --benchmark_filter=idle leaves the
// busy machine out.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "busy_cores.h"
#include "busy_stage.h"
#include "capture_backend/desktop_backend.h"
#include "capture_backend/target_request.h"
#include "capture_backend/video/screen_video_recorder.h"
#include "common/ratio_reporter.h"
#include "platform/linux/desktop/linux_capture_desktop.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/media_module/media_module_loader.h"
#include "smart_capture/manager/smart_capture_manager.h"
#include "support/scratch_folder.h"
#include "support/xvfb_display.h"

namespace {

using namespace larkpin;
using namespace std::chrono_literals;
namespace cb = capture_backend;
using bench::cpu_seconds;
using bench::frames_due;
using bench::pictures_in;
using bench::Recording;
using bench::sleep_unless_stopped;
using bench::SteadyClock;

constexpr double kClipSeconds = 3;
int recording_seconds = 10;

// What both recorders record: the display, its moving picture, the folder
// of their files and the program's media module, loaded ahead as the
// program loads it before the first video capture.
struct Stage : bench::PatternStage {
  platform::linux_media_module::MediaModuleLoader media{LARKPIN_MEDIA_MODULE};
};

std::expected<std::unique_ptr<Stage>, std::string> set_stage() {
  auto stage = std::make_unique<Stage>();
  if (auto shown = bench::show_pattern(*stage); !shown) return std::unexpected(shown.error());
  if (auto loaded = stage->media.load(); !loaded) {
    return std::unexpected("the media module did not load: " + loaded.error().module.string() + " " +
                           loaded.error().detail);
  }
  return stage;
}

std::unique_ptr<Stage> the_stage;
std::string stage_error;

Stage* stage() {
  if (!the_stage && stage_error.empty()) {
    auto set = set_stage();
    if (set) {
      the_stage = std::move(*set);
    } else {
      stage_error = set.error();
    }
  }
  return the_stage.get();
}

// The program's recorder as its desktop capture wires it, on facilities made
// for this recording alone: while its frame source lives, every window of
// the display is redirected, which ffmpeg's turn must not pay for. There is
// no accessibility probe beside this program, so each frame's focus sample
// asks the window system only.
std::expected<Recording, std::string> record_with_ours(Stage& stage, const std::string& name) {
  platform::linux_desktop::LinuxCaptureDesktop platform(stage.display->name());
  if (!platform.windows.connected()) return std::unexpected("the display cannot be reached");
  cb::CaptureDesktop desktop{platform.windows, platform.frames, platform.processes};
  cb::DesktopCaptureBackend backend(desktop);
  cb::DesktopElementProbe probe(platform.accessibility, platform.windows, platform.processes);
  platform::PosixFileSystem files;
  cb::ScreenVideoRecorderStarter starter(backend, probe, files, stage.media, [] { return SteadyClock::now(); });
  platform.frames.prepare();
  auto target = smart_capture::resolve_target(
      backend, cb::desktop_target_request(capture_records::TargetKind::Display, std::nullopt));
  if (!target) return std::unexpected(target.error().text());

  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  auto recorder = starter.start(*target, cb::SoundInclusion::Without, std::make_shared<cb::SensitiveSurfaces>());
  if (!recorder) return std::unexpected(recorder.error().text());
  const int clips = std::max(1, static_cast<int>(std::lround(recording_seconds / kClipSeconds)));
  const auto clip_length = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(static_cast<double>(recording_seconds) / clips));
  Recording recording;
  std::vector<std::filesystem::path> written;
  for (int n = 1; n <= clips; ++n) {
    const platform::PathBeneath clip{platform::FolderRoot::not_held(stage.folder.path()),
                                     name + "-" + std::to_string(n) + ".mp4"};
    const auto begins = SteadyClock::now();
    if (auto started = (*recorder)->start_clip(clip, begins); !started) return std::unexpected(started.error().text());
    const bool slept = sleep_unless_stopped(clip_length);
    const auto ends = SteadyClock::now();
    const auto finish = (*recorder)->finish_clip(ends);
    if (!slept) return std::unexpected("stopped");
    if (finish.error) return std::unexpected(finish.error->text());
    const double span = std::chrono::duration<double>(ends - begins).count();
    recording.span_seconds += span;
    recording.due += frames_due(span);
    written.push_back(clip.whole());
  }
  if (auto shut = (*recorder)->shutdown(); !shut) return std::unexpected(shut.error().text());
  recording.cpu_seconds = cpu_seconds(RUSAGE_SELF) - cpu_before;
  for (const auto& file : written) {
    auto pictures = pictures_in(file);
    if (!pictures) return std::unexpected(pictures.error());
    recording.pictures += *pictures;
  }
  return recording;
}

struct Pace {
  std::string condition;
  Recording ours;
  Recording ffmpeg;
};
std::vector<Pace> paces;  // in the order run

void BM_RecordingPace(benchmark::State& state, bench::Load load) {
  for (auto _ : state) {
    if (bench::stop_requested()) {
      state.SkipWithError("stopped");
      break;
    }
    Stage* on = stage();
    if (!on) {
      state.SkipWithError(stage_error.c_str());
      break;
    }
    const std::string name = load == bench::Load::Idle ? "idle" : "busy";
    auto busy = bench::busy_cores_for(load);
    if (!busy) {
      state.SkipWithError(busy.error().c_str());
      break;
    }
    auto ours = record_with_ours(*on, "ours-" + name);
    if (!ours) {
      state.SkipWithError(("ours: " + ours.error()).c_str());
      break;
    }
    auto theirs = bench::record_with_ffmpeg(*on, "ffmpeg-" + name, recording_seconds);
    if (!theirs) {
      state.SkipWithError(("ffmpeg: " + theirs.error()).c_str());
      break;
    }
    const std::string condition = bench::condition_name(*busy);
    busy->reset();
    paces.push_back({condition, *ours, *theirs});
    state.counters["ours_fps"] = ours->pictures_per_second();
    state.counters["ffmpeg_fps"] = theirs->pictures_per_second();
    state.counters["fps_ratio"] = theirs->pictures_per_second() > 0
                                      ? ours->pictures_per_second() / theirs->pictures_per_second()
                                      : 0;
    state.counters["ours_cpu_s_per_s"] = ours->cpu_per_recorded_second();
    state.counters["ffmpeg_cpu_s_per_s"] = theirs->cpu_per_recorded_second();
    state.counters["ours_dropped"] = ours->dropped();
    state.counters["ffmpeg_dropped"] = theirs->dropped();
  }
}

void print_table(bench::RatioReporter&) {
  if (paces.empty()) return;
  std::printf("\nRecording a 1920x1080 display at 30 pictures a second, %d s for each recorder:\n", recording_seconds);
  std::printf("%-10s %9s %11s %12s %13s %15s %14s %16s\n", "condition", "ours fps", "ffmpeg fps", "ours/ffmpeg",
              "ours CPU s/s", "ffmpeg CPU s/s", "ours dropped", "ffmpeg dropped");
  for (const Pace& p : paces) {
    const double ratio = p.ffmpeg.pictures_per_second() > 0
                             ? p.ours.pictures_per_second() / p.ffmpeg.pictures_per_second()
                             : 0;
    const std::string ours_dropped = std::to_string(static_cast<int>(p.ours.dropped())) + " of " + std::to_string(p.ours.due);
    const std::string ffmpeg_dropped =
        std::to_string(static_cast<int>(p.ffmpeg.dropped())) + " of " + std::to_string(p.ffmpeg.due);
    std::printf("%-10s %9.2f %11.2f %12.2f %13.2f %15.2f %14s %16s\n", p.condition.c_str(),
                p.ours.pictures_per_second(), p.ffmpeg.pictures_per_second(), ratio, p.ours.cpu_per_recorded_second(),
                p.ffmpeg.cpu_per_recorded_second(), ours_dropped.c_str(), ffmpeg_dropped.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--recording_seconds=", 0) == 0) {
      recording_seconds = std::max(1, std::atoi(arg.c_str() + 20));
    } else {
      rest.push_back(argv[i]);
    }
  }
  bench::stop_on_signals();
  benchmark::RegisterBenchmark("BM_RecordingPace/idle", BM_RecordingPace, bench::Load::Idle)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_RecordingPace/all_cores_busy", BM_RecordingPace, bench::Load::AllCoresBusy)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  const int status = bench::run_benchmarks(static_cast<int>(rest.size()), rest.data(), print_table);
  the_stage.reset();
  return bench::stop_requested() ? 1 : status;
}
