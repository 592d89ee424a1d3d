/*
 * Sets up a display with a moving test pattern, runs ffmpeg against it as the yardstick recorder,
 * and turns the resulting file and the kernel's CPU accounting into a Recording. A caller installs
 * the signal handlers first, then shows the pattern, then records, since the recording reads the
 * display that show_pattern leaves in the stage. One process-wide flag, set by the handlers, is
 * polled by the sleeps and by the wait for ffmpeg, so a signal comes back as a "stopped" error and
 * the callers' destructors still run.
 */
#include "busy_stage.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "support/media_probe.h"

namespace larkpin::bench {

using namespace std::chrono_literals;
using test_support::ChildProcess;

namespace {

std::atomic<bool> stop_was_requested{false};
// Storing to the atomic is all that happens here, because little else may be done inside a signal
// handler.
void request_stop(int) { stop_was_requested = true; }

// ffmpeg's screen recorder with the clip sink's settings: the same display
// without the pointer, NV12 in BT.709 studio range, libx264 veryfast at
// 6 Mb/s, no B-frames, a key frame every 2 s. Every grab is kept at its own
// time and none is made up, so the file holds what ffmpeg took.
std::vector<std::string> ffmpeg_recorder(const std::string& display, const std::filesystem::path& file, int seconds) {
  return dying_with_us({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse",
                        "0", "-framerate", "30", "-video_size", "1920x1080", "-i", display, "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-fps_mode", "passthrough", "-c:v",
                        "libx264", "-preset", "veryfast", "-b:v", "6M", "-bf", "0", "-g", "60", "-colorspace", "bt709",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-t",
                        std::to_string(seconds), "-y", file.string()});
}

}  // namespace

void stop_on_signals() {
  struct sigaction action{};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool stop_requested() { return stop_was_requested; }

// Sleeps in slices of at most 20 ms, which bounds how long a stop goes unnoticed: 50 ms is slept
// as about 20, 20 and 10. The flag is tested before the clock, so a stop that arrives in the last
// slice still gives false.
bool sleep_unless_stopped(SteadyClock::duration time) {
  const auto until = SteadyClock::now() + time;
  while (!stop_was_requested) {
    const auto now = SteadyClock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(until - now, 20ms));
  }
  return false;
}

std::vector<std::string> dying_with_us(std::vector<std::string> argv) {
  // setpriv sets the death signal and then execs the program in its own place, so the pid stays
  // the same. The "--" keeps the program's own flags from being read as setpriv's.
  argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  return argv;
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t frames_due(double span_seconds) {
  // Frames fall at 0, 1/30, 2/30 s and so on, and one exactly at the end is not counted: 10 s owes
  // 300, while 3.01 s gives 90.3 and so owes 91.
  return static_cast<std::uint64_t>(std::ceil(span_seconds * kPatternFramesPerSecond));
}

std::expected<std::uint64_t, std::string> pictures_in(const std::filesystem::path& file) {
  std::string error;
  auto probe = test_support::probe_media(file, &error);
  if (!probe) return std::unexpected(file.filename().string() + ": " + error);
  const json::Value* video = test_support::media_stream(*probe, "video");
  // A file without a video stream gets -1, so it meets the same error as a negative count instead
  // of passing for zero pictures.
  const double count = video ? test_support::number_field(*video, "nb_read_frames") : -1;
  if (count < 0) return std::unexpected(file.filename().string() + ": no counted video stream");
  return static_cast<std::uint64_t>(count);
}

std::expected<void, std::string> show_pattern(PatternStage& stage) {
  std::string error;
  stage.display = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::None, &error);
  if (!stage.display) return std::unexpected(error);
  stage.pattern = ChildProcess::start(
      {dying_with_us({"ffplay", "-loglevel", "quiet", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-fs", "-an"}),
       stage.display->environment(), false, false, false, true},
      &error);
  if (!stage.pattern) return std::unexpected(error);
  // The pattern's window is up and moving well within this.
  if (!sleep_unless_stopped(2s)) return std::unexpected("stopped");
  (void)stage.pattern->wait(0ms);
  // The zero-length wait above collects an exit without blocking, and a pid of zero or less then
  // means the player is gone.
  if (stage.pattern->pid() <= 0) return std::unexpected("ffplay ended before the recordings");
  return {};
}

std::expected<Recording, std::string> record_with_ffmpeg(PatternStage& stage, const std::string& name, int seconds) {
  const auto file = stage.folder / (name + ".mp4");
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  std::string error;
  auto ffmpeg =
      ChildProcess::start({ffmpeg_recorder(stage.display->name(), file, seconds), {}, false, true, false, true}, &error);
  if (!ffmpeg) return std::unexpected(error);
  // A deadline for failure: its span, its start and a slow finish.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds) + 60s;
  int status = -1;
  while (ffmpeg->pid() > 0) {
    if (stop_was_requested) return std::unexpected("stopped");
    if (SteadyClock::now() > deadline) return std::unexpected("ffmpeg did not finish");
    status = ffmpeg->wait(50ms);
  }
  Recording recording;
  // Read once ffmpeg has been reaped, as a child's time is added only then, and before
  // pictures_in, so that the probe's CPU stays out of the difference.
  recording.cpu_seconds = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  if (status != 0) return std::unexpected("ffmpeg ended with " + std::to_string(status));
  // The span is the length asked of ffmpeg, not a measured one, so its start-up time does not
  // lower its rate.
  recording.span_seconds = seconds;
  recording.due = frames_due(recording.span_seconds);
  auto pictures = pictures_in(file);
  if (!pictures) return std::unexpected(pictures.error());
  recording.pictures = *pictures;
  return recording;
}

}  // namespace larkpin::bench
