// Benchmarks of the capture back-end for stills, on a private Xvfb display
// that the benchmark starts itself:
//   - grab + fit + letterbox of the 1920 × 1080 display, MIT-SHM against a
//     plain GetImage, side by side;
//   - PNG encoding of a text-heavy UI frame and a photo-like desktop frame,
//     against libpng with its default settings (size and decoded pixels are
//     checked too);
//   - the window catalogue with 20 windows and their previews.
// After the runs the comparisons are printed as ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture_backend/frame_grab.h"
#include "capture_backend/png_encoder.h"
#include "capture_backend/window_catalogue.h"
#include "capture_backend/window_lookup.h"
#include "common/ratio_reporter.h"
#include "generated_frames.h"
#include "platform/linux/desktop/linux_process_info.h"
#include "platform/linux/desktop/x11_frame_source.h"
#include "platform/linux/desktop/x11_window_system.h"
#include "support/png_decode.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace {

using namespace larkpin;
using platform::linux_desktop::X11FrameSource;

// One display for the whole run, with a full-screen patterned window so
// that the grabs copy real pixels.
struct Desktop {
  // Members are destroyed in reverse order, so the window system and the windows go before the
  // display they live on.
  std::unique_ptr<test_support::XvfbDisplay> display;
  std::vector<test_support::XTestWindow> windows;
  std::unique_ptr<platform::linux_desktop::X11WindowSystem> window_system;
  platform::linux_desktop::LinuxProcessInfo processes;
  std::string error;

  // Built on first use, so the display starts inside whichever benchmark asks for it first, ahead
  // of that benchmark's timed loop.
  static Desktop& get() {
    static Desktop desktop;
    return desktop;
  }

 private:
  Desktop() {
    display = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::None, &error);
    // On failure display and window_system both stay null and error keeps the reason; callers test
    // display before they touch anything else.
    if (!display) return;
    window_system = std::make_unique<platform::linux_desktop::X11WindowSystem>(display->name());
  }
};

struct FrameSources {
  std::unique_ptr<X11FrameSource> shared_memory;
  std::unique_ptr<X11FrameSource> plain;
};

// Makes both sources once and shares them between benchmarks. Desktop::get() completes inside the
// initialiser, so the desktop is destroyed after the sources that read from it. Without a display
// both pointers stay null.
FrameSources& frame_sources() {
  static FrameSources sources = [] {
    FrameSources s;
    Desktop& d = Desktop::get();
    if (!d.display) return s;
    s.shared_memory = std::make_unique<X11FrameSource>(d.display->name());
    s.plain = std::make_unique<X11FrameSource>(d.display->name(), X11FrameSource::ScreenReadout::PlainGetImage);
    auto background = test_support::XTestWindow::open(d.display->name(), {"Screen", 0, 0, 1920, 1080, 4});
    // Handing the window to the desktop keeps it past the end of this initialiser, for all later
    // grabs.
    if (background) d.windows.push_back(std::move(*background));
    return s;
  }();
  return sources;
}

// Shared body of the two grab benchmarks, which differ only in the frame source. Target and canvas
// are worked out once before the loop, so the time covers just grab_target_frame.
void grab_fit_letterbox(benchmark::State& state, bool shared_memory) {
  Desktop& d = Desktop::get();
  if (!d.display) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  FrameSources& sources = frame_sources();
  // Both pointers are set here, because frame_sources leaves them null only when there is no
  // display, and that case has returned above.
  X11FrameSource& frames = shared_memory ? *sources.shared_memory : *sources.plain;
  // Without the extension a time filed under shared memory would make the ratio in compare
  // meaningless, so the run is reported as an error instead.
  if (shared_memory && !frames.uses_shared_memory()) {
    state.SkipWithError("the display offers no MIT-SHM");
    return;
  }
  capture_backend::CaptureDesktop capture{*d.window_system, frames, d.processes};
  const auto monitor = capture_backend::display_target_monitor(*d.window_system);
  const auto size = capture_backend::rect_pixel_size(*d.window_system->monitor_rect(*monitor));
  const auto canvas = capture_backend::fit_canvas_size(size.width, size.height).value();
  const capture_backend::ResolvedTarget target{*monitor, std::nullopt, canvas.width, canvas.height,
                                               capture_backend::TargetKind::Display};
  for (auto _ : state) {
    auto frame = capture_backend::grab_target_frame(capture, target);
    if (!frame) {
      state.SkipWithError(frame.error().text().c_str());
      return;
    }
    // Makes the pixels count as used, so the optimiser cannot drop the work that produced them.
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  state.SetLabel(std::to_string(canvas.width) + "x" + std::to_string(canvas.height));
}

void BM_GrabFitLetterbox_SharedMemory(benchmark::State& state) { grab_fit_letterbox(state, true); }
void BM_GrabFitLetterbox_PlainGetImage(benchmark::State& state) { grab_fit_letterbox(state, false); }
BENCHMARK(BM_GrabFitLetterbox_SharedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabFitLetterbox_PlainGetImage)->Unit(benchmark::kMillisecond);

const bench::GeneratedFrame& frame_named(const std::string& name) {
  // Both frames are generated on the first call, whichever is asked for, and then kept. png_encode
  // calls this before its loop, so generation is not timed. Any name other than "ui" yields the
  // photo frame.
  static const bench::GeneratedFrame ui = bench::text_heavy_ui_frame();
  static const bench::GeneratedFrame photo = bench::photo_like_desktop_frame();
  return name == "ui" ? ui : photo;
}

// Bytes per encoded picture under keys such as "ui/ours" and "photo/libpng". png_encode fills it
// and compare reads it after the runs.
std::map<std::string, std::size_t>& encoded_sizes() {
  static std::map<std::string, std::size_t> sizes;
  return sizes;
}

// Times one encoder on one frame and keeps the last output, which is then decoded and compared
// outside the timed loop.
void png_encode(benchmark::State& state, const std::string& frame_name, bool ours) {
  const auto& frame = frame_named(frame_name);
  std::vector<std::uint8_t> png;
  for (auto _ : state) {
    if (ours) {
      auto encoded = capture_backend::encode_png_rgba(frame.rgba, frame.width, frame.height);
      if (!encoded) {
        state.SkipWithError(encoded.error().c_str());
        return;
      }
      png = std::move(*encoded);
    } else {
      png = test_support::encode_png_with_libpng_defaults(frame.rgba, frame.width, frame.height);
    }
    benchmark::DoNotOptimize(png.data());
  }
  const auto decoded = test_support::decode_png(png);
  // A mismatch returns before the size is stored, so compare prints no size ratio for an encoder
  // that lost pixels.
  if (!decoded || decoded->rgba != frame.rgba) {
    state.SkipWithError("the decoded pixels differ from the frame");
    return;
  }
  // The library may call a benchmark function several times while it settles the iteration count;
  // assigning simply overwrites the earlier entry.
  encoded_sizes()[frame_name + (ours ? "/ours" : "/libpng")] = png.size();
  state.counters["bytes"] = static_cast<double>(png.size());
  state.SetLabel("decoded pixels identical");
}

void BM_PngEncode_TextHeavyUi_Ours(benchmark::State& s) { png_encode(s, "ui", true); }
void BM_PngEncode_TextHeavyUi_LibpngDefaults(benchmark::State& s) { png_encode(s, "ui", false); }
void BM_PngEncode_PhotoLikeDesktop_Ours(benchmark::State& s) { png_encode(s, "photo", true); }
void BM_PngEncode_PhotoLikeDesktop_LibpngDefaults(benchmark::State& s) { png_encode(s, "photo", false); }
BENCHMARK(BM_PngEncode_TextHeavyUi_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_TextHeavyUi_LibpngDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_PhotoLikeDesktop_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_PhotoLikeDesktop_LibpngDefaults)->Unit(benchmark::kMillisecond);

void BM_WindowCatalogue_20WindowsWithPreviews(benchmark::State& state) {
  Desktop& d = Desktop::get();
  if (!d.display) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  // Also opens the full-screen window if no grab benchmark has run before this one.
  FrameSources& sources = frame_sources();
  // The full-screen window of the grab benchmarks is the twentieth.
  static std::vector<test_support::XTestWindow> windows = [&] {
    // Runs once, as the initialiser of a static. If the windows were opened on each call, a
    // repeated call would add 19 more and break the count of 20 checked below.
    std::vector<test_support::XTestWindow> opened;
    for (int k = 0; k < 19; ++k) {
      // Each window gets its own place and size: window 10 sits at (400, 300) and measures 840 x
      // 580.
      test_support::XTestWindowOptions o{"Window " + std::to_string(k), 40 * k, 30 * k, 640 + 20 * k, 480 + 10 * k,
                                         k};
      if (auto w = test_support::XTestWindow::open(d.display->name(), o)) opened.push_back(std::move(*w));
    }
    return opened;
  }();
  capture_backend::CaptureDesktop capture{*d.window_system, *sources.shared_memory, d.processes};
  // These keep the counts of the last listing, so the check can wait until timing is over.
  std::size_t listed = 0;
  std::size_t previews = 0;
  for (auto _ : state) {
    const auto options = capture_backend::list_capture_windows(capture);
    listed = options.size();
    previews = static_cast<std::size_t>(
        std::count_if(options.begin(), options.end(), [](const auto& o) { return o.preview.has_value(); }));
    benchmark::DoNotOptimize(options.data());
  }
  // Expects the 19 windows opened here plus the full-screen one. A window that failed to open was
  // skipped silently above and shows up here as an error.
  if (listed != 20 || previews != 20) state.SkipWithError("not every window was listed with a preview");
  state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_WindowCatalogue_20WindowsWithPreviews)->Unit(benchmark::kMillisecond);

// The comparisons, printed once every run has finished.
void compare(const bench::RatioReporter& report) {
  // The strings repeat the names of the benchmark functions, so renaming a function means changing
  // them here too. The slower reference goes first, the run measured against it second.
  report.ratio("grab + fit + letterbox, MIT-SHM speed-up over GetImage", "BM_GrabFitLetterbox_PlainGetImage",
               "BM_GrabFitLetterbox_SharedMemory", 5.0);
  // The frame name is spliced into the benchmark names, giving for example
  // "BM_PngEncode_TextHeavyUi_Ours".
  for (const std::string frame : {"TextHeavyUi", "PhotoLikeDesktop"}) {
    report.ratio("PNG " + frame + ", speed-up over libpng defaults", "BM_PngEncode_" + frame + "_LibpngDefaults",
                 "BM_PngEncode_" + frame + "_Ours", 2.5);
    // Translates to the short name under which png_encode stored the sizes.
    const std::string key = frame == "TextHeavyUi" ? "ui" : "photo";
    const auto& sizes = encoded_sizes();
    // Both sizes are needed; one is absent if its run did not take place or ended in an error.
    if (sizes.contains(key + "/ours") && sizes.contains(key + "/libpng")) {
      // Below 1 means our file is the smaller: 1,050,000 bytes against 1,000,000 gives 1.050x and
      // "ok".
      const double size_ratio =
          static_cast<double>(sizes.at(key + "/ours")) / static_cast<double>(sizes.at(key + "/libpng"));
      std::printf("PNG %s, size against libpng defaults: %.3fx (goal at most 1.10x) %s\n", frame.c_str(),
                  size_ratio, size_ratio <= 1.10 ? "ok" : "MISSED");
    }
  }
  if (auto catalogue = report.time_of("BM_WindowCatalogue_20WindowsWithPreviews")) {
    // Reported in the benchmark's unit, milliseconds.
    std::printf("window catalogue, 20 windows with previews: %.1f ms a listing\n", *catalogue);
  }
}

}  // namespace

int main(int argc, char** argv) { return larkpin::bench::run_benchmarks(argc, argv, compare); }
