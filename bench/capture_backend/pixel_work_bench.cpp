// The recorder's pixel work for one picture, single thread, against the
// scalar code it replaced (reference_pixels.cpp), in one run:
//   - a 3840 × 2160 display onto its 1920 × 1080 canvas (an exact halving);
//   - a 2560 × 1440 display onto the same canvas;
//   - a 1920 × 1080 display at its own size: the read-out to RGBA and the
//     NV12 conversion, apart and together.
//   - one whole picture of each of those displays from the grab's pixels to
//     NV12, buffers included: before, a zero-filled image, the server's
//     segment copied into it, a new frame and the old loops; now the segment
//     read straight into the frame kept from the last picture.
// Each new result is checked against the old one byte for byte first. The
// new code writes into a buffer kept from the last picture, as the recorder
// does; the old made one per picture.
// After the runs the speed-ups are printed as ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture_backend/internal/pixel_convert.h"
#include "capture_backend/video/nv12.h"
#include "common/ratio_reporter.h"
#include "reference_pixels.h"

namespace {

using namespace larkpin;
namespace old_code = bench::reference_pixels;
namespace new_code = capture_backend::internal;

std::vector<std::uint8_t> random_pixels(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(20240611u + width);
  std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void resample(benchmark::State& state, std::uint32_t source_width, std::uint32_t source_height, bool new_code_runs) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  const auto source = random_pixels(source_width, source_height);
  const auto expected = old_code::area_resample_bgrx_to_rgba(source, source_width, source_height, kWidth, kHeight);
  std::vector<std::uint8_t> kept(expected.size());
  new_code::area_resample_bgrx_to_rgba(source, source_width, source_height, kWidth, kHeight, kept);
  if (kept != expected) {
    state.SkipWithError("the new resampler's bytes differ from the old one's");
    return;
  }
  for (auto _ : state) {
    if (new_code_runs) {
      new_code::area_resample_bgrx_to_rgba(source, source_width, source_height, kWidth, kHeight, kept);
      benchmark::DoNotOptimize(kept.data());
    } else {
      auto out = old_code::area_resample_bgrx_to_rgba(source, source_width, source_height, kWidth, kHeight);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel("bytes identical");
}

void BM_Resample3840x2160_Old(benchmark::State& s) { resample(s, 3840, 2160, false); }
void BM_Resample3840x2160_New(benchmark::State& s) { resample(s, 3840, 2160, true); }
void BM_Resample2560x1440_Old(benchmark::State& s) { resample(s, 2560, 1440, false); }
void BM_Resample2560x1440_New(benchmark::State& s) { resample(s, 2560, 1440, true); }
BENCHMARK(BM_Resample3840x2160_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample3840x2160_New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample2560x1440_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample2560x1440_New)->Unit(benchmark::kMillisecond);

// The display picture at its own size: which of the two steps run.
enum class FullSizeWork { ReadOut, Nv12, Both };

void full_size(benchmark::State& state, FullSizeWork work, bool new_code_runs) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  constexpr capture_backend::VideoSize kVideo{kWidth, kHeight};
  auto pixels = random_pixels(kWidth, kHeight);
  {
    auto old_rgba = pixels, new_rgba = pixels;
    old_code::bgrx_to_rgba_in_place(old_rgba);
    new_code::bgrx_to_rgba_in_place(new_rgba);
    std::vector<std::uint8_t> old_nv12, new_nv12;
    old_code::rgba_to_nv12(old_rgba, kWidth, kHeight, kVideo, old_nv12);
    capture_backend::rgba_to_nv12(new_rgba, kWidth, kHeight, kVideo, new_nv12);
    if (new_rgba != old_rgba || new_nv12 != old_nv12) {
      state.SkipWithError("the new read-out or NV12 bytes differ from the old ones");
      return;
    }
  }
  // Swapping red and blue again and again costs the same as once; the
  // NV12 buffer is kept by both, as the recorder keeps it.
  std::vector<std::uint8_t> nv12;
  for (auto _ : state) {
    if (work != FullSizeWork::Nv12) {
      if (new_code_runs) {
        new_code::bgrx_to_rgba_in_place(pixels);
      } else {
        old_code::bgrx_to_rgba_in_place(pixels);
      }
    }
    if (work != FullSizeWork::ReadOut) {
      if (new_code_runs) {
        capture_backend::rgba_to_nv12(pixels, kWidth, kHeight, kVideo, nv12);
      } else {
        old_code::rgba_to_nv12(pixels, kWidth, kHeight, kVideo, nv12);
      }
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(nv12.data());
  }
  state.SetLabel("bytes identical");
}

void BM_ReadOut1920x1080_Old(benchmark::State& s) { full_size(s, FullSizeWork::ReadOut, false); }
void BM_ReadOut1920x1080_New(benchmark::State& s) { full_size(s, FullSizeWork::ReadOut, true); }
void BM_Nv12_1920x1080_Old(benchmark::State& s) { full_size(s, FullSizeWork::Nv12, false); }
void BM_Nv12_1920x1080_New(benchmark::State& s) { full_size(s, FullSizeWork::Nv12, true); }
void BM_ReadOutAndNv12_1920x1080_Old(benchmark::State& s) { full_size(s, FullSizeWork::Both, false); }
void BM_ReadOutAndNv12_1920x1080_New(benchmark::State& s) { full_size(s, FullSizeWork::Both, true); }
BENCHMARK(BM_ReadOut1920x1080_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOut1920x1080_New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12_1920x1080_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12_1920x1080_New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOutAndNv12_1920x1080_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOutAndNv12_1920x1080_New)->Unit(benchmark::kMillisecond);

// The shared segment is a buffer of the benchmark's own here, warm in the
// cache, where the server's is not: the copy it saves is worth more than this
// shows.
void picture(benchmark::State& state, std::uint32_t source_width, std::uint32_t source_height, bool new_code_runs) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  constexpr capture_backend::VideoSize kVideo{kWidth, kHeight};
  const bool scaled = source_width != kWidth || source_height != kHeight;
  const auto segment = random_pixels(source_width, source_height);
  auto old_picture = [&](std::vector<std::uint8_t>& nv12) {
    std::vector<std::uint8_t> image(segment.size());
    std::memcpy(image.data(), segment.data(), segment.size());
    std::vector<std::uint8_t> frame;
    if (scaled) {
      frame = old_code::area_resample_bgrx_to_rgba(image, source_width, source_height, kWidth, kHeight);
    } else {
      old_code::bgrx_to_rgba_in_place(image);
      frame = std::move(image);
    }
    old_code::rgba_to_nv12(frame, kWidth, kHeight, kVideo, nv12);
  };
  std::vector<std::uint8_t> kept(std::size_t{kWidth} * kHeight * 4);
  auto new_picture = [&](std::vector<std::uint8_t>& nv12) {
    if (scaled) {
      new_code::area_resample_bgrx_to_rgba(segment, source_width, source_height, kWidth, kHeight, kept);
    } else {
      new_code::bgrx_to_rgba(segment, kept);
    }
    capture_backend::rgba_to_nv12(kept, kWidth, kHeight, kVideo, nv12);
  };
  std::vector<std::uint8_t> old_nv12, new_nv12;
  old_picture(old_nv12);
  new_picture(new_nv12);
  if (old_nv12 != new_nv12) {
    state.SkipWithError("the new picture's bytes differ from the old one's");
    return;
  }
  for (auto _ : state) {
    if (new_code_runs) {
      new_picture(new_nv12);
    } else {
      old_picture(old_nv12);
    }
    benchmark::DoNotOptimize(new_nv12.data());
    benchmark::DoNotOptimize(old_nv12.data());
  }
  state.SetLabel("bytes identical");
}

void BM_Picture3840x2160_Old(benchmark::State& s) { picture(s, 3840, 2160, false); }
void BM_Picture3840x2160_New(benchmark::State& s) { picture(s, 3840, 2160, true); }
void BM_Picture2560x1440_Old(benchmark::State& s) { picture(s, 2560, 1440, false); }
void BM_Picture2560x1440_New(benchmark::State& s) { picture(s, 2560, 1440, true); }
void BM_Picture1920x1080_Old(benchmark::State& s) { picture(s, 1920, 1080, false); }
void BM_Picture1920x1080_New(benchmark::State& s) { picture(s, 1920, 1080, true); }
BENCHMARK(BM_Picture3840x2160_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture3840x2160_New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture2560x1440_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture2560x1440_New)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture1920x1080_Old)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture1920x1080_New)->Unit(benchmark::kMillisecond);

void compare(const bench::RatioReporter& report) {
  const std::pair<const char*, const char*> pairs[] = {
      {"3840x2160 to the 1920x1080 canvas", "BM_Resample3840x2160"},
      {"2560x1440 to the 1920x1080 canvas", "BM_Resample2560x1440"},
      {"1920x1080 read-out to RGBA", "BM_ReadOut1920x1080"},
      {"1920x1080 RGBA to NV12", "BM_Nv12_1920x1080"},
      {"1920x1080 read-out and NV12", "BM_ReadOutAndNv12_1920x1080"},
      {"a 3840x2160 picture, buffers included", "BM_Picture3840x2160"},
      {"a 2560x1440 picture, buffers included", "BM_Picture2560x1440"},
      {"a 1920x1080 picture, buffers included", "BM_Picture1920x1080"},
  };
  for (const auto& [what, name] : pairs) {
    const std::string old_run = std::string(name) + "_Old";
    const std::string new_run = std::string(name) + "_New";
    const auto old_ms = report.time_of(old_run);
    const auto new_ms = report.time_of(new_run);
    if (old_ms && new_ms) std::printf("%s: %.2f ms a picture before, %.2f ms now\n", what, *old_ms, *new_ms);
    report.ratio(std::string(what) + ", speed-up over the scalar code", old_run, new_run);
  }
}

}  // namespace

int main(int argc, char** argv) { return larkpin::bench::run_benchmarks(argc, argv, compare); }
