// Video mode at 1920 × 1080, with the process pinned to two cores (as
// `taskset -c 0,1` would): a sustained recording with sound through the real
// recorder, FFmpeg sink and H.264 encoder, counting frames written against
// frames due (goal: none dropped) and the CPU of each recorded second, with
// and without the sync that puts a finished clip on the disk before it is
// listed, side by side; the CPU of one frame split into grab,
// mask, NV12 and encode; our NV12 conversion against swscale's on the same
// frame (goal: ours at least as fast); and one step's commit while a clip
// records, against without, side by side and in alternating rounds.
//
//   video_recording_bench [--recording_seconds=N] [benchmark flags]
// The recording lasts 5 s unless told (the goal is stated for 60 s).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture_backend/desktop_backend.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/masking.h"
#include "capture_backend/png_encoder.h"
#include "capture_backend/video/nv12.h"
#include "capture_backend/video/screen_video_recorder.h"
#include "capture_folder/capture_folder_writer.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/media/ffmpeg_clip_sink.h"

namespace {

using namespace larkpin;
namespace cb = capture_backend;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
int recording_seconds = 5;

// A desktop that moves: panels and text-like specks, a box sliding across
// and a strip of changing noise, so the encoder has real work every frame.
class MovingDisplay final : public platform::WindowSystem, public platform::FrameSource, public platform::ProcessInfo {
 public:
  MovingDisplay() : base_(std::size_t{kWidth} * kHeight * 4) {
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &base_[(std::size_t{y} * kWidth + x) * 4];
        std::uint8_t shade = y < 40 ? 0x30 : (x < 280 ? 0xEC : 0xFF);
        if (y >= 60 && (y / 18) % 3 == 0 && x > 300 && x < 1800 && (random() % 5 == 0)) shade = 0x20;
        p[0] = shade;
        p[1] = static_cast<std::uint8_t>(shade - (x > 1600 ? 0x20 : 0));
        p[2] = shade;
      }
    }
  }
  std::vector<platform::WindowHandle> top_level_windows() override { return {}; }
  bool window_exists(platform::WindowHandle) override { return false; }
  std::optional<platform::WindowFacts> window_facts(platform::WindowHandle) override { return std::nullopt; }
  std::optional<platform::WindowRects> window_rects(platform::WindowHandle) override { return std::nullopt; }
  std::uint32_t window_process_id(platform::WindowHandle) override { return 0; }
  std::optional<platform::WindowHandle> foreground_window() override { return std::nullopt; }
  std::optional<platform::WindowHandle> window_below(platform::WindowHandle) override { return std::nullopt; }
  std::optional<platform::WindowHandle> top_level_window_at(platform::ScreenPoint) override { return std::nullopt; }
  std::optional<platform::MonitorHandle> monitor_at(platform::ScreenPoint) override { return platform::MonitorHandle{1}; }
  std::optional<platform::MonitorHandle> primary_monitor() override { return platform::MonitorHandle{1}; }
  std::optional<platform::ScreenRect> monitor_rect(platform::MonitorHandle) override {
    return platform::ScreenRect{0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)};
  }
  platform::DisplayServer display_server() override { return platform::DisplayServer::X11; }
  std::expected<platform::BgrxImage, platform::GrabFailure> grab_display(platform::ScreenRect) override {
    platform::BgrxImage image{kWidth, kHeight, base_};
    const std::uint32_t n = grabs_++;
    const std::uint32_t box_x = (n * 12) % (kWidth - 240);
    for (std::uint32_t y = 500; y < 740; ++y) {
      for (std::uint32_t x = box_x; x < box_x + 240; ++x) {
        std::uint8_t* p = &image.bytes[(std::size_t{y} * kWidth + x) * 4];
        p[0] = 0xCC;
        p[1] = 0x66;
        p[2] = 0x33;
      }
    }
    std::uint32_t seed = n * 2654435761u;
    for (std::uint32_t y = 900; y < 960; ++y) {
      for (std::uint32_t x = 300; x < 1620; ++x) {
        seed = seed * 1664525u + 1013904223u;
        std::uint8_t* p = &image.bytes[(std::size_t{y} * kWidth + x) * 4];
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(seed >> 24);
      }
    }
    return image;
  }
  std::expected<platform::BgrxImage, platform::GrabFailure> render_window(platform::WindowHandle,
                                                                          platform::ScreenRect) override {
    return std::unexpected(platform::GrabFailure::Rejected);
  }
  std::uint32_t current_process_id() override { return 1; }
  std::optional<std::string> image_path(std::uint32_t) override { return std::nullopt; }

 private:
  std::vector<std::uint8_t> base_;
  std::atomic<std::uint32_t> grabs_{0};
};

class NoElements final : public cb::ElementProbe {
 public:
  bool available() override { return false; }
  std::optional<cb::UiElement> focused_element() override { return std::nullopt; }
  std::optional<cb::UiElement> element_at_point(double, double) override { return std::nullopt; }
  bool element_belongs_to_target(const cb::ResolvedTarget&, const std::optional<cb::UiElement>&) override { return true; }
};

// What a playing computer sends: 10 ms packets of a tone, positioned on the
// steady clock as they come due.
class ToneSource final : public platform::LoopbackSource {
 public:
  std::expected<std::unique_ptr<platform::LoopbackCapture>, platform::LoopbackOpenError> open() override {
    return std::make_unique<Capture>();
  }

 private:
  class Capture final : public platform::LoopbackCapture {
   public:
    std::expected<void, platform::MediaError> start() override {
      started_ = SteadyClock::now();
      return {};
    }
    std::expected<std::optional<platform::LoopbackPacket>, platform::MediaError> next_packet() override {
      const auto due = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started_).count();
      if (static_cast<std::uint64_t>(due) < (sent_ + 480) * 1'000'000 / 48'000) return std::optional<platform::LoopbackPacket>();
      platform::LoopbackPacket packet;
      packet.frame_count = 480;
      packet.bytes.resize(480 * 4);
      for (std::uint32_t i = 0; i < 480; ++i) {
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * double(sent_ + i) / 48'000));
        std::memcpy(&packet.bytes[i * 4], &s, 2);
        std::memcpy(&packet.bytes[i * 4 + 2], &s, 2);
      }
      packet.position_100ns = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(started_.time_since_epoch()).count() / 100 +
          sent_ * 10'000'000 / 48'000);
      sent_ += 480;
      return std::optional<platform::LoopbackPacket>(std::move(packet));
    }
    std::expected<void, platform::MediaError> stop() override { return {}; }

   private:
    SteadyClock::time_point started_;
    std::uint64_t sent_ = 0;
  };
};

// The real FFmpeg sink, counting the pictures handed to it.
class CountingSinks final : public platform::ClipSinkFactory {
 public:
  std::atomic<std::uint64_t> pictures{0};
  std::expected<std::unique_ptr<platform::ClipSink>, platform::MediaError> create(
      const platform::PathBeneath& clip) override {
    auto sink = real_.create(clip);
    if (!sink) return sink;
    return std::make_unique<Counting>(std::move(*sink), pictures);
  }

 private:
  class Counting final : public platform::ClipSink {
   public:
    Counting(std::unique_ptr<platform::ClipSink> inner, std::atomic<std::uint64_t>& pictures)
        : inner_(std::move(inner)), pictures_(pictures) {}
    std::expected<std::uint32_t, platform::MediaError> add_video_stream(const platform::VideoStreamFormat& f) override {
      auto s = inner_->add_video_stream(f);
      if (s) video_ = *s;
      return s;
    }
    std::expected<std::uint32_t, platform::MediaError> add_audio_stream(const platform::AudioStreamFormat& f) override {
      return inner_->add_audio_stream(f);
    }
    std::expected<void, platform::MediaError> begin() override { return inner_->begin(); }
    std::expected<void, platform::MediaError> write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                                           std::int64_t time, std::int64_t duration) override {
      auto r = inner_->write_sample(stream, bytes, time, duration);
      if (r && stream == video_) ++pictures_;
      return r;
    }
    std::expected<void, platform::MediaError> finalize() override { return inner_->finalize(); }
    std::expected<platform::FileIdentity, platform::MediaError> written_file() override { return inner_->written_file(); }

   private:
    std::unique_ptr<platform::ClipSink> inner_;
    std::atomic<std::uint64_t>& pictures_;
    std::uint32_t video_ = 0;
  };
  platform::linux_media::FfmpegClipSinkFactory real_;
};

// The side that shows what the finished clip's sync costs passes over the
// syncs of the clip files.
enum class ClipSync { Skipped, Done };

struct Bench {
  MovingDisplay display;
  cb::CaptureDesktop desktop{display, display, display};
  cb::DesktopCaptureBackend backend{desktop};
  NoElements probe;
  platform::PosixFileSystem disk;
  fakes::FakeFileSystem files{disk};
  CountingSinks sinks;
  ToneSource sound;
  cb::RecorderFacilities facilities{backend, probe, files, sinks, sound};
  cb::ResolvedTarget target{platform::MonitorHandle{1}, std::nullopt, kWidth, kHeight,
                            capture_records::TargetKind::Display};
  std::filesystem::path folder;
  std::vector<cb::UiElement> sensitive;
  int clip_number = 0;

  Bench() {
    std::random_device rd;
    folder = std::filesystem::temp_directory_path() / ("larkpin-video-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(folder / "assets");
    cb::UiElement field;
    field.bounds = cb::FloatRect{640, 400, 320, 32};
    field.sensitive = true;
    sensitive = {field, field};
    sensitive[1].bounds = cb::FloatRect{640, 460, 320, 32};
  }
  ~Bench() { std::filesystem::remove_all(folder); }
  platform::PathBeneath next_clip() { return {platform::FolderRoot::not_held(folder), "clip-" + std::to_string(++clip_number) + ".mp4"}; }
  cb::CapturedFrame grab() { return *backend.grab_target_frame(target); }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

std::chrono::nanoseconds process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Argument 0: the finished clip is not synced (as before the sync existed);
// 1: it is, as the program does. The CPU counts every thread of the process
// from the clip's start to its answered finish, the sync's wait included.
void BM_SustainedRecording(benchmark::State& state) {
  const ClipSync sync = state.range(0) == 1 ? ClipSync::Done : ClipSync::Skipped;
  bench().files.passes_over_sync = nullptr;
  if (sync == ClipSync::Skipped) {
    bench().files.passes_over_sync = [](const std::filesystem::path& file) { return file.extension() == ".mp4"; };
  }
  for (auto _ : state) {
    auto recorder = cb::ScreenVideoRecorder::start(bench().facilities, bench().target, cb::SoundInclusion::With,
                                                   std::make_shared<cb::SensitiveSurfaces>());
    if (!recorder) {
      state.SkipWithError(recorder.error().text().c_str());
      return;
    }
    const std::uint64_t before = bench().sinks.pictures;
    const auto cpu_before = process_cpu();
    if (auto r = (*recorder)->start_clip(bench().next_clip(), SteadyClock::now()); !r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    // The clip's time line began just before its start was answered, and
    // frames are due until the finish is asked for.
    const auto started = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(recording_seconds));
    const auto ends_at = SteadyClock::now();
    const auto elapsed = ends_at - started;
    const auto finish = (*recorder)->finish_clip(ends_at);
    const auto finished = SteadyClock::now();
    const auto cpu = process_cpu() - cpu_before;
    if (finish.error) {
      state.SkipWithError(finish.error->text().c_str());
      return;
    }
    const double written = static_cast<double>(bench().sinks.pictures - before);
    // The due count up to the finish request: the first frame, then one every
    // 33,333,333 ns.
    const double due = 1 + std::floor(std::chrono::duration<double>(elapsed).count() * 30.0);
    state.counters["frames_written"] = written;
    state.counters["frames_due"] = due;
    state.counters["dropped"] = std::max(0.0, due - written);
    state.counters["seconds"] = recording_seconds;
    state.counters["cpu_ms_per_s"] =
        std::chrono::duration<double, std::milli>(cpu).count() / std::chrono::duration<double>(elapsed).count();
    state.counters["finish_ms"] = std::chrono::duration<double, std::milli>(finished - started - elapsed).count();
  }
  state.SetLabel(sync == ClipSync::Done ? "clip synced" : "clip not synced");
}

void BM_FrameGrab(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench().grab());
}

void BM_FrameMask(benchmark::State& state) {
  auto frame = bench().grab();
  for (auto _ : state) benchmark::DoNotOptimize(bench().backend.mask_sensitive_elements(frame, bench().sensitive));
}

void BM_FrameNv12Ours(benchmark::State& state) {
  auto frame = bench().grab();
  std::vector<std::uint8_t> nv12;
  for (auto _ : state) {
    cb::rgba_to_nv12(frame.pixels, kWidth, kHeight, cb::VideoSize{kWidth, kHeight}, nv12);
    benchmark::DoNotOptimize(nv12.data());
  }
}

void BM_FrameNv12Swscale(benchmark::State& state) {
  auto frame = bench().grab();
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_NV12, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("no swscale context");
    return;
  }
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> nv12(std::size_t{kWidth} * kHeight * 3 / 2);
  const std::uint8_t* src[1] = {frame.pixels.data()};
  const int src_stride[1] = {static_cast<int>(kWidth * 4)};
  std::uint8_t* dst[2] = {nv12.data(), nv12.data() + std::size_t{kWidth} * kHeight};
  const int dst_stride[2] = {static_cast<int>(kWidth), static_cast<int>(kWidth)};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kHeight, dst, dst_stride);
    benchmark::DoNotOptimize(nv12.data());
  }
  sws_freeContext(sws);
}

// One picture through the H.264 encoder and the muxer, on all its threads.
void BM_FrameEncode(benchmark::State& state) {
  platform::linux_media::FfmpegClipSinkFactory factory;
  auto sink = factory.create(bench().next_clip());
  auto video = (*sink)->add_video_stream(platform::VideoStreamFormat{kWidth, kHeight, 30, 6'000'000,
                                                                     platform::YuvMatrix::Bt709});
  if (!video || !(*sink)->begin()) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<std::vector<std::uint8_t>> pictures(8);
  for (auto& p : pictures) {
    auto frame = bench().grab();
    cb::rgba_to_nv12(frame.pixels, kWidth, kHeight, cb::VideoSize{kWidth, kHeight}, p);
  }
  std::int64_t time = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    (void)(*sink)->write_sample(*video, pictures[n++ % pictures.size()], time, 333'333);
    time += 333'333;
  }
  (void)(*sink)->finalize();
}

void commit_one_step(const platform::PathBeneath& png_file) {
  auto frame = bench().grab();
  cb::mask_sensitive_elements(frame, bench().sensitive);
  (void)capture_folder::write_png_atomically(bench().files, png_file, [&](json::Sink& sink) {
    auto png = cb::encode_png_rgba(frame.pixels, kWidth, kHeight);
    if (!png) return std::expected<void, std::string>(std::unexpected(png.error()));
    (void)sink.write_all(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    return std::expected<void, std::string>{};
  });
  benchmark::DoNotOptimize(capture_folder::sha256_file_hex(bench().files, png_file.whole()));
}

// Grab, mask, PNG through its temporary file and the file's digest: the work
// of a step after its waits, alone and while a clip records.
void BM_StepCommit(benchmark::State& state) {
  const bool recording = state.range(0) == 1;
  std::unique_ptr<cb::ScreenVideoRecorder> recorder;
  if (recording) {
    auto started = cb::ScreenVideoRecorder::start(bench().facilities, bench().target, cb::SoundInclusion::With,
                                                  std::make_shared<cb::SensitiveSurfaces>());
    if (!started || !(*started)->start_clip(bench().next_clip(), SteadyClock::now())) {
      state.SkipWithError("the recorder did not start");
      return;
    }
    recorder = std::move(*started);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const platform::PathBeneath file{platform::FolderRoot::not_held(bench().folder), "assets/asset-native-0001.png"};
  for (auto _ : state) commit_one_step(file);
  if (recorder) (void)recorder->finish_clip(SteadyClock::now());
  state.SetLabel(recording ? "while a clip records" : "without a clip");
}

// The same comparison in alternating rounds (commits without a clip, then
// with one recording), so a machine whose speed drifts, or which others
// share, weighs on both sides alike: the medians of each side and their
// ratio (goal: within noise of 1), in wall time and in the thread's own CPU
// time (which grows only when the recorder crowds the caches, not the cores).
void BM_StepCommitAlternating(benchmark::State& state) {
  constexpr int kRounds = 6;
  constexpr int kCommitsPerSide = 8;
  const platform::PathBeneath file{platform::FolderRoot::not_held(bench().folder), "assets/asset-native-0001.png"};
  auto thread_cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  std::vector<double> wall[2], cpu[2];
  double dropped = 0;
  auto commit_timed = [&](int side) {
    const auto wall_start = SteadyClock::now();
    const auto cpu_start = thread_cpu();
    commit_one_step(file);
    cpu[side].push_back(std::chrono::duration<double, std::milli>(thread_cpu() - cpu_start).count());
    wall[side].push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - wall_start).count());
  };
  for (auto _ : state) {
    auto recorder = cb::ScreenVideoRecorder::start(bench().facilities, bench().target, cb::SoundInclusion::With,
                                                   std::make_shared<cb::SensitiveSurfaces>());
    if (!recorder) {
      state.SkipWithError(recorder.error().text().c_str());
      return;
    }
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kCommitsPerSide; ++i) commit_timed(0);
      const std::uint64_t before = bench().sinks.pictures;
      if (!(*recorder)->start_clip(bench().next_clip(), SteadyClock::now())) {
        state.SkipWithError("the clip did not start");
        return;
      }
      const auto clip_started = SteadyClock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (int i = 0; i < kCommitsPerSide; ++i) commit_timed(1);
      // A clip goes on for a while after the step that began it (800 ms at
      // the least), time in which a recorder that fell behind catches up.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto clip_ends_at = SteadyClock::now();
      const auto clip_elapsed = clip_ends_at - clip_started;
      (void)(*recorder)->finish_clip(clip_ends_at);
      const double due = 1 + std::floor(std::chrono::duration<double>(clip_elapsed).count() * 30.0);
      dropped += std::max(0.0, due - static_cast<double>(bench().sinks.pictures - before));
    }
  }
  // Frames the clips owed by their ends and did not hold.
  state.counters["dropped"] = dropped;
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["without_ms"] = median(wall[0]);
  state.counters["recording_ms"] = median(wall[1]);
  state.counters["wall_ratio"] = median(wall[1]) / median(wall[0]);
  state.counters["cpu_ratio"] = median(cpu[1]) / median(cpu[0]);
}

BENCHMARK(BM_SustainedRecording)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FrameGrab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameNv12Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameNv12Swscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEncode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StepCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepCommitAlternating)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Two cores, the smallest machine the recorder is meant for.
void pin_to_two_cores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  }
  (void)sched_setaffinity(0, sizeof pinned, &pinned);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--recording_seconds=", 0) == 0) {
      recording_seconds = std::max(1, std::stoi(arg.substr(20)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  pin_to_two_cores();
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
