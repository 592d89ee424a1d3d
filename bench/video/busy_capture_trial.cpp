// Video mode as a user runs it on a busy machine, the whole program at once:
// the test host (the command layer, the step worker, the real X11 capture and
// the media module) records a private 1920 × 1080 display that shows a moving
// pattern, in video mode without system sound at the default clip length,
// while six clicks come 2.6 s apart through XTest (xdotool). Then ffmpeg's
// x11grab, with the clip encoder's settings, records the same display for
// 10 s. Once on an idle machine, then with a busy loop on every core, each
// loop in a session of its own at normal priority, as a user's busy programs.
//
// Printed for each click: its moment, the step it made (matched by where it
// clicked, since a merged step keeps the last click's point) and the clip
// that holds that step; for each clip: ffprobe's count of its pictures over
// the span clips.json gives it; and ffmpeg's pictures a second.
//
// Every time is on the capture's own millisecond clock, which steps
// (occurredAtMs) and clips (startMs, endMs) count from the capture's start.
// This run takes as that start the moment the start command's answer arrived
// on its steady clock; the program starts its clock a little before it
// answers, so a step on time reads a few milliseconds after its click. A
// click's moment is when xdotool, which sends it, has ended (told not to
// wait after the click, as it otherwise does for 100 ms); it began the
// "xdotool" column's milliseconds before.
//
//   busy_capture_trial [--busy_runs=N] [--skip_idle] [benchmark flags]
// The busy machine runs once unless told; --skip_idle leaves the idle run out.

#include <benchmark/benchmark.h>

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
#include "capture_records/capture_records.h"
#include "common/ratio_reporter.h"
#include "host/host_process.h"
#include "json/json.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/xvfb_display.h"

namespace {

using namespace larkpin;
using namespace std::chrono_literals;
using bench::SteadyClock;
using host_client::HostProcess;

constexpr int kClicks = 6;
constexpr auto kFirstClick = 1000ms;  // after the start's answer
constexpr auto kClickGap = 2600ms;
// A click's step is the one at its point; the clicks lie far further apart.
constexpr double kSamePointPx = 40;
constexpr int kFfmpegSeconds = 10;
// Deadlines for failure: a step or a clip the worker still owes, the finish.
constexpr auto kLateStepDeadline = 20s;
constexpr auto kListingDeadline = 30s;

int busy_runs = 1;
bool skip_idle = false;

struct Click {
  double x = 0;
  double y = 0;
  double at_ms = 0;
  double xdotool_ms = 0;
};

struct Trial {
  std::string condition;
  std::vector<Click> clicks;
  std::vector<capture_records::NativeStep> steps;
  capture_records::ClipIndex clips;
  std::vector<std::uint64_t> clip_pictures;  // by clip, in clips.json's order
  bench::Recording ffmpeg;
};
std::vector<Trial> trials;  // in the order run

Click click_at(int k) { return Click{360.0 + 240.0 * k, 300.0 + 100.0 * k, 0, 0}; }

std::string text_field(const json::Value& object, std::string_view key) {
  const json::Value* field = object.is_object() ? object.find(key) : nullptr;
  return field && field->is_string() ? field->as_string() : std::string();
}

std::uint64_t count_field(const json::Value& object, std::string_view key) {
  const json::Value* field = object.is_object() ? object.find(key) : nullptr;
  return field && field->is_number() ? field->as_number().u : 0;
}

// The "ok" value of a command's answer.
std::expected<json::Value, std::string> invoke(HostProcess& host, const std::string& command,
                                               const std::string& body = "{}") {
  const std::string answer = host.post("/invoke/" + command, body);
  auto parsed = json::parse_value(answer);
  if (!parsed || !parsed->is_object() || !parsed->find("ok")) return std::unexpected(command + ": " + answer);
  return *parsed->find("ok");
}

std::expected<json::Value, std::string> invoke_expecting(HostProcess& host, const std::string& command,
                                                         const std::string& body, const std::string& status) {
  auto answer = invoke(host, command, body);
  if (answer && text_field(*answer, "status") != status) {
    return std::unexpected(command + " answered " + json::to_compact_string(*answer));
  }
  return answer;
}

// Waits until the snapshot says at least that many steps, or the deadline;
// the steps it last said.
std::expected<std::uint64_t, std::string> steps_by(HostProcess& host, std::uint64_t wanted,
                                                   SteadyClock::time_point deadline) {
  std::uint64_t steps = 0;
  while (!bench::stop_requested()) {
    auto snapshot = invoke(host, "smart_capture_snapshot");
    if (!snapshot) return std::unexpected(snapshot.error());
    if (text_field(*snapshot, "status") == "failed") {
      return std::unexpected("the capture failed: " + json::to_compact_string(*snapshot));
    }
    steps = count_field(*snapshot, "stepCount");
    if (steps >= wanted || SteadyClock::now() >= deadline) return steps;
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected("stopped");
}

// Until clips.json lists clips that cover that many steps, or the deadline.
void wait_for_listed_steps(const std::filesystem::path& folder, std::uint64_t steps) {
  for (const auto until = SteadyClock::now() + kListingDeadline; SteadyClock::now() < until;) {
    if (bench::stop_requested()) return;
    if (auto index = capture_records::read_clip_index_text(test_support::read_file(folder / "clips.json"))) {
      std::uint64_t listed = 0;
      for (const auto& clip : *index) listed += clip.step_count;
      if (listed >= steps) return;
    }
    std::this_thread::sleep_for(50ms);
  }
}

double ms_since(SteadyClock::time_point zero, SteadyClock::time_point at) {
  return std::chrono::duration<double, std::milli>(at - zero).count();
}

std::expected<void, std::string> click(const test_support::XvfbDisplay& display, SteadyClock::time_point zero,
                                       Click& c) {
  const auto sent = SteadyClock::now();
  const int status = test_support::run_program({"xdotool", "mousemove", std::to_string(std::lround(c.x)),
                                                std::to_string(std::lround(c.y)), "click", "--delay", "0", "1"},
                                               display.environment());
  const auto done = SteadyClock::now();
  if (status != 0) return std::unexpected("xdotool ended with " + std::to_string(status));
  c.at_ms = ms_since(zero, done);
  c.xdotool_ms = ms_since(sent, done);
  return {};
}

std::expected<void, std::string> read_capture(const std::filesystem::path& folder, Trial& trial) {
  const std::string manifest_text = test_support::read_file(folder / "manifest-v1.json");
  auto manifest_value = json::parse_value(manifest_text);
  if (!manifest_value) return std::unexpected("manifest-v1.json does not parse");
  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(std::move(*manifest_value));
  if (!manifest) return std::unexpected("manifest-v1.json: " + manifest.error().to_string());
  trial.steps = std::move(manifest->steps);
  const std::string index_text = test_support::read_file(folder / "clips.json");
  auto index = capture_records::read_clip_index_text(index_text);
  if (!index) return std::unexpected("clips.json: " + index_text);
  trial.clips = std::move(*index);
  for (const auto& clip : trial.clips) {
    auto pictures = bench::pictures_in(folder / "clips" / clip.file_name);
    if (!pictures) return std::unexpected(pictures.error());
    trial.clip_pictures.push_back(*pictures);
  }
  return {};
}

// The program's capture of six clicks, from the host's start to its end.
std::expected<void, std::string> capture_clicks(bench::PatternStage& stage, Trial& trial) {
  test_support::ScratchFolder data;
  HostProcess host(data.path(), stage.display->environment());
  if (host.token().empty()) return std::unexpected("the test host did not start: " + host.ready_line());
  for (const auto& [command, body] : {std::pair{"set_capture_mode", R"({"mode":"video"})"},
                                      std::pair{"set_capture_audio", R"({"enabled":false})"}}) {
    if (auto set = invoke(host, command, body); !set) return std::unexpected(set.error());
  }
  if (auto ready = invoke_expecting(host, "select_smart_capture_target", R"({"target":"display"})", "ready"); !ready) {
    return std::unexpected(ready.error());
  }
  auto recording = invoke_expecting(host, "start_smart_capture", "{}", "recording");
  const auto zero = SteadyClock::now();
  if (!recording) return std::unexpected(recording.error());
  const std::filesystem::path folder = text_field(*recording, "directory");

  // On a schedule from the start, so that a slow click does not put off the next.
  for (int k = 0; k < kClicks; ++k) {
    Click c = click_at(k);
    const auto due = zero + kFirstClick + k * kClickGap;
    if (!bench::sleep_unless_stopped(due - SteadyClock::now())) return std::unexpected("stopped");
    if (auto clicked = click(*stage.display, zero, c); !clicked) return std::unexpected(clicked.error());
    trial.clicks.push_back(c);
  }
  auto steps = steps_by(host, kClicks, SteadyClock::now() + kLateStepDeadline);
  if (!steps) return std::unexpected(steps.error());
  wait_for_listed_steps(folder, *steps);
  if (auto done = invoke_expecting(host, "finalize_smart_capture", "{}", "completed"); !done) {
    return std::unexpected(done.error());
  }
  return read_capture(folder, trial);
}

std::unique_ptr<bench::PatternStage> the_stage;
std::string stage_error;

bench::PatternStage* stage() {
  if (!the_stage && stage_error.empty()) {
    auto stage = std::make_unique<bench::PatternStage>();
    if (auto shown = bench::show_pattern(*stage); shown) {
      the_stage = std::move(stage);
    } else {
      stage_error = shown.error();
    }
  }
  return the_stage.get();
}

// The click's step: the one at its point.
std::optional<std::size_t> step_of(const Trial& trial, const Click& c) {
  for (std::size_t s = 0; s < trial.steps.size(); ++s) {
    if (std::hypot(trial.steps[s].trigger.x - c.x, trial.steps[s].trigger.y - c.y) <= kSamePointPx) return s;
  }
  return std::nullopt;
}

// The clip whose span holds the step's moment.
std::optional<std::size_t> clip_of(const Trial& trial, std::uint64_t at_ms) {
  for (std::size_t k = 0; k < trial.clips.size(); ++k) {
    if (trial.clips[k].start_ms <= at_ms && at_ms <= trial.clips[k].end_ms) return k;
  }
  return std::nullopt;
}

double clip_span_seconds(const capture_records::RecordedClip& clip) {
  return static_cast<double>(clip.end_ms - clip.start_ms) / 1000.0;
}

double clip_pictures_per_second(const Trial& trial, std::size_t k) {
  const double span = clip_span_seconds(trial.clips[k]);
  return span > 0 ? static_cast<double>(trial.clip_pictures[k]) / span : 0;
}

void BM_BusyCapture(benchmark::State& state, bench::Load load) {
  for (auto _ : state) {
    if (bench::stop_requested()) {
      state.SkipWithError("stopped");
      break;
    }
    bench::PatternStage* on = stage();
    if (!on) {
      state.SkipWithError(stage_error.c_str());
      break;
    }
    auto busy = bench::busy_cores_for(load);
    if (!busy) {
      state.SkipWithError(busy.error().c_str());
      break;
    }
    Trial trial;
    trial.condition = bench::condition_name(*busy);
    if (auto captured = capture_clicks(*on, trial); !captured) {
      state.SkipWithError(("capture: " + captured.error()).c_str());
      break;
    }
    auto ffmpeg = bench::record_with_ffmpeg(*on, "ffmpeg-" + std::to_string(trials.size()), kFfmpegSeconds);
    if (!ffmpeg) {
      state.SkipWithError(("ffmpeg: " + ffmpeg.error()).c_str());
      break;
    }
    busy->reset();
    trial.ffmpeg = *ffmpeg;

    double latest_step_ms = 0;
    for (const Click& c : trial.clicks) {
      if (auto s = step_of(trial, c)) {
        latest_step_ms = std::max(latest_step_ms, static_cast<double>(trial.steps[*s].trigger.occurred_at_ms) - c.at_ms);
      }
    }
    double fewest_pictures_per_second = trial.clips.empty() ? 0 : 1e9;
    for (std::size_t k = 0; k < trial.clips.size(); ++k) {
      fewest_pictures_per_second = std::min(fewest_pictures_per_second, clip_pictures_per_second(trial, k));
    }
    state.counters["steps"] = static_cast<double>(trial.steps.size());
    state.counters["clips"] = static_cast<double>(trial.clips.size());
    state.counters["latest_step_ms"] = latest_step_ms;
    state.counters["fewest_clip_fps"] = fewest_pictures_per_second;
    state.counters["ffmpeg_fps"] = trial.ffmpeg.pictures_per_second();
    trials.push_back(std::move(trial));
  }
}

std::string signed_ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f", ms);
  return text;
}

void print_trial(const Trial& trial) {
  std::printf("\n%s: %zu clicks, %zu steps, %zu clips; ffmpeg x11grab %d s: %llu pictures, %.2f a second\n",
              trial.condition.c_str(), trial.clicks.size(), trial.steps.size(), trial.clips.size(), kFfmpegSeconds,
              static_cast<unsigned long long>(trial.ffmpeg.pictures), trial.ffmpeg.pictures_per_second());
  std::printf("%5s %8s %10s %14s %11s %5s %11s %12s\n", "click", "at ms", "xdotool ms", "step ms", "step-click",
              "clip", "clip start", "start-click");
  for (std::size_t n = 0; n < trial.clicks.size(); ++n) {
    const Click& c = trial.clicks[n];
    std::printf("%5zu %8.0f %10.0f", n + 1, c.at_ms, c.xdotool_ms);
    const auto s = step_of(trial, c);
    if (!s) {
      std::printf(" %14s\n", "merged/missing");
      continue;
    }
    const double step_ms = static_cast<double>(trial.steps[*s].trigger.occurred_at_ms);
    std::printf(" %14.0f %11s", step_ms, signed_ms(step_ms - c.at_ms).c_str());
    if (const auto k = clip_of(trial, trial.steps[*s].trigger.occurred_at_ms)) {
      const double start_ms = static_cast<double>(trial.clips[*k].start_ms);
      std::printf(" %5u %11.0f %12s\n", trial.clips[*k].index, start_ms, signed_ms(start_ms - c.at_ms).c_str());
    } else {
      std::printf(" %5s\n", "none");
    }
  }
  std::printf("%5s %-20s %8s %8s %7s %5s %8s %10s\n", "clip", "file", "start ms", "end ms", "span s", "steps",
              "pictures", "pictures/s");
  for (std::size_t k = 0; k < trial.clips.size(); ++k) {
    const auto& clip = trial.clips[k];
    std::printf("%5u %-20s %8llu %8llu %7.2f %5u %8llu %10.2f\n", clip.index, clip.file_name.c_str(),
                static_cast<unsigned long long>(clip.start_ms), static_cast<unsigned long long>(clip.end_ms),
                clip_span_seconds(clip), clip.step_count, static_cast<unsigned long long>(trial.clip_pictures[k]),
                clip_pictures_per_second(trial, k));
  }
}

void print_tables(bench::RatioReporter&) {
  if (trials.empty()) return;
  std::printf("\nSix clicks 2.6 s apart on a 1920x1080 display showing a pattern at 30 pictures a second; ms from\n"
              "the start command's answer (the capture's clock); a click's moment is when xdotool had sent it.\n");
  for (const Trial& trial : trials) print_trial(trial);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--busy_runs=", 0) == 0) {
      busy_runs = std::max(0, std::atoi(arg.c_str() + 12));
    } else if (arg == "--skip_idle") {
      skip_idle = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  bench::stop_on_signals();
  if (!skip_idle) {
    benchmark::RegisterBenchmark("BM_BusyCapture/idle", BM_BusyCapture, bench::Load::Idle)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  for (int run = 1; run <= busy_runs; ++run) {
    benchmark::RegisterBenchmark(("BM_BusyCapture/all_cores_busy/run:" + std::to_string(run)).c_str(), BM_BusyCapture,
                                 bench::Load::AllCoresBusy)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  const int status = bench::run_benchmarks(static_cast<int>(rest.size()), rest.data(), print_tables);
  the_stage.reset();
  return bench::stop_requested() ? 1 : status;
}
