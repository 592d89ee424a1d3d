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
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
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
#include "capture_backend/desktop_backend.h"
#include "capture_backend/target_request.h"
#include "capture_backend/video/screen_video_recorder.h"
#include "common/ratio_reporter.h"
#include "platform/linux/desktop/linux_capture_desktop.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/media_module/media_module_loader.h"
#include "smart_capture/manager/smart_capture_manager.h"
#include "support/child_process.h"
#include "support/media_probe.h"
#include "support/scratch_folder.h"
#include "support/xvfb_display.h"

namespace {

using namespace larkpin;
using namespace std::chrono_literals;
namespace cb = capture_backend;
using SteadyClock = std::chrono::steady_clock;
using test_support::ChildProcess;

constexpr double kFramesPerSecond = 30;
constexpr double kClipSeconds = 3;
int recording_seconds = 10;

// Set by SIGINT, SIGTERM and SIGHUP: the run winds down through its own
// cleanup, which ends every child it started and removes its files.
std::atomic<bool> stop_requested{false};
void request_stop(int) { stop_requested = true; }

void stop_on_signals() {
  struct sigaction action{};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool sleep_unless_stopped(SteadyClock::duration time) {
  const auto until = SteadyClock::now() + time;
  while (!stop_requested) {
    const auto now = SteadyClock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(until - now, 20ms));
  }
  return false;
}

// The programs this run starts die with it, however it ends.
std::vector<std::string> dying_with_us(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  return argv;
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The frames of the 30-a-second schedule that fall in a span from its start.
std::uint64_t frames_due(double span_seconds) {
  return static_cast<std::uint64_t>(std::ceil(span_seconds * kFramesPerSecond));
}

std::expected<std::uint64_t, std::string> pictures_in(const std::filesystem::path& file) {
  std::string error;
  auto probe = test_support::probe_media(file, &error);
  if (!probe) return std::unexpected(file.filename().string() + ": " + error);
  const json::Value* video = test_support::media_stream(*probe, "video");
  const double count = video ? test_support::number_field(*video, "nb_read_frames") : -1;
  if (count < 0) return std::unexpected(file.filename().string() + ": no counted video stream");
  return static_cast<std::uint64_t>(count);
}

// One recorder's files over one condition.
struct Recording {
  std::uint64_t pictures = 0;
  std::uint64_t due = 0;
  double span_seconds = 0;
  double cpu_seconds = 0;
  double pictures_per_second() const { return span_seconds > 0 ? static_cast<double>(pictures) / span_seconds : 0; }
  double cpu_per_recorded_second() const { return span_seconds > 0 ? cpu_seconds / span_seconds : 0; }
  double dropped() const { return due > pictures ? static_cast<double>(due - pictures) : 0; }
};

// What both recorders record: the display, its moving picture, the folder
// of their files and the program's media module, loaded ahead as the
// program loads it before the first video capture.
struct Stage {
  test_support::ScratchFolder folder;
  std::unique_ptr<test_support::XvfbDisplay> display;
  std::optional<ChildProcess> pattern;
  platform::linux_media_module::MediaModuleLoader media{LARKPIN_MEDIA_MODULE};
};

std::expected<std::unique_ptr<Stage>, std::string> set_stage() {
  auto stage = std::make_unique<Stage>();
  std::string error;
  stage->display = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::None, &error);
  if (!stage->display) return std::unexpected(error);
  stage->pattern = ChildProcess::start(
      {dying_with_us({"ffplay", "-loglevel", "quiet", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-fs", "-an"}),
       stage->display->environment(), false, false, false, true},
      &error);
  if (!stage->pattern) return std::unexpected(error);
  if (auto loaded = stage->media.load(); !loaded) {
    return std::unexpected("the media module did not load: " + loaded.error().module.string() + " " +
                           loaded.error().detail);
  }
  // The pattern's window is up and moving well within this.
  if (!sleep_unless_stopped(2s)) return std::unexpected("stopped");
  (void)stage->pattern->wait(0ms);
  if (stage->pattern->pid() <= 0) return std::unexpected("ffplay ended before the recordings");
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

// ffmpeg's screen recorder with the clip sink's settings: the same display
// without the pointer, NV12 in BT.709 studio range, libx264 veryfast at
// 6 Mb/s, no B-frames, a key frame every 2 s. Every grab is kept at its own
// time and none is made up, so the file holds what ffmpeg took.
std::vector<std::string> ffmpeg_recorder(const std::string& display, const std::filesystem::path& file) {
  return dying_with_us({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse",
                        "0", "-framerate", "30", "-video_size", "1920x1080", "-i", display, "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-fps_mode", "passthrough", "-c:v",
                        "libx264", "-preset", "veryfast", "-b:v", "6M", "-bf", "0", "-g", "60", "-colorspace", "bt709",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-t",
                        std::to_string(recording_seconds), "-y", file.string()});
}

// Its CPU is that of the children reaped while it ran, which is it alone:
// the busy loops are reaped after the condition, ffprobe after this.
std::expected<Recording, std::string> record_with_ffmpeg(Stage& stage, const std::string& name) {
  const auto file = stage.folder / (name + ".mp4");
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  std::string error;
  auto ffmpeg = ChildProcess::start({ffmpeg_recorder(stage.display->name(), file), {}, false, true, false, true}, &error);
  if (!ffmpeg) return std::unexpected(error);
  // A deadline for failure: its span, its start and a slow finish.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(recording_seconds) + 60s;
  int status = -1;
  while (ffmpeg->pid() > 0) {
    if (stop_requested) return std::unexpected("stopped");
    if (SteadyClock::now() > deadline) return std::unexpected("ffmpeg did not finish");
    status = ffmpeg->wait(50ms);
  }
  Recording recording;
  recording.cpu_seconds = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  if (status != 0) return std::unexpected("ffmpeg ended with " + std::to_string(status));
  recording.span_seconds = recording_seconds;
  recording.due = frames_due(recording.span_seconds);
  auto pictures = pictures_in(file);
  if (!pictures) return std::unexpected(pictures.error());
  recording.pictures = *pictures;
  return recording;
}

enum class Load { Idle, AllCoresBusy };

struct Pace {
  std::string condition;
  Recording ours;
  Recording ffmpeg;
};
std::vector<Pace> paces;  // in the order run

void BM_RecordingPace(benchmark::State& state, Load load) {
  for (auto _ : state) {
    if (stop_requested) {
      state.SkipWithError("stopped");
      break;
    }
    Stage* on = stage();
    if (!on) {
      state.SkipWithError(stage_error.c_str());
      break;
    }
    const std::string name = load == Load::Idle ? "idle" : "busy";
    std::optional<bench::BusyCores> busy;
    if (load == Load::AllCoresBusy) {
      auto started = bench::BusyCores::start(std::max(1u, std::thread::hardware_concurrency()));
      if (!started) {
        state.SkipWithError(started.error().c_str());
        break;
      }
      busy.emplace(std::move(*started));
    }
    auto ours = record_with_ours(*on, "ours-" + name);
    if (!ours) {
      state.SkipWithError(("ours: " + ours.error()).c_str());
      break;
    }
    auto theirs = record_with_ffmpeg(*on, "ffmpeg-" + name);
    if (!theirs) {
      state.SkipWithError(("ffmpeg: " + theirs.error()).c_str());
      break;
    }
    const std::string condition = busy ? "busy x" + std::to_string(busy->loops()) : "idle";
    busy.reset();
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
  stop_on_signals();
  benchmark::RegisterBenchmark("BM_RecordingPace/idle", BM_RecordingPace, Load::Idle)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_RecordingPace/all_cores_busy", BM_RecordingPace, Load::AllCoresBusy)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  const int status = bench::run_benchmarks(static_cast<int>(rest.size()), rest.data(), print_table);
  the_stage.reset();
  return stop_requested ? 1 : status;
}
