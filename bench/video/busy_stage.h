#pragma once
// What the busy-machine measures of video mode share: a private 1920 × 1080
// display showing a moving test pattern at 30 pictures a second, ffmpeg's
// x11grab recording it with the clip encoder's settings, and ffprobe's count
// of the pictures a file holds. The display server, the pattern and ffmpeg
// each run in a session of their own, as on a desktop: where the kernel
// shares the processor out by session, they get what a user's programs get.
// A run told to stop (SIGINT, SIGTERM, SIGHUP) winds down through its own
// cleanup, which ends every child it started and removes its files.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/xvfb_display.h"

namespace larkpin::bench {

using SteadyClock = std::chrono::steady_clock;

constexpr double kPatternFramesPerSecond = 30;

void stop_on_signals();
bool stop_requested();
// False when told to stop before the time was over.
bool sleep_unless_stopped(SteadyClock::duration time);

// The argv of a program that dies with this process, however it ends.
std::vector<std::string> dying_with_us(std::vector<std::string> argv);

// This process's CPU seconds (RUSAGE_SELF) or its reaped children's.
double cpu_seconds(int who);

// The frames of the 30-a-second schedule that fall in a span from its start.
std::uint64_t frames_due(double span_seconds);

// ffprobe's count of the pictures in a file's video stream.
std::expected<std::uint64_t, std::string> pictures_in(const std::filesystem::path& file);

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

// The display with its moving picture, and a folder for the files made of it.
struct PatternStage {
  test_support::ScratchFolder folder;
  std::unique_ptr<test_support::XvfbDisplay> display;
  std::optional<test_support::ChildProcess> pattern;
};

// Starts the display and the pattern, and waits until the pattern moves.
std::expected<void, std::string> show_pattern(PatternStage& stage);

// ffmpeg's x11grab of the stage's display for that many seconds into the
// stage's folder as <name>.mp4. Its CPU is that of the children reaped while
// it ran, which is it alone when nothing else of this process ends meanwhile.
std::expected<Recording, std::string> record_with_ffmpeg(PatternStage& stage, const std::string& name, int seconds);

}  // namespace larkpin::bench
