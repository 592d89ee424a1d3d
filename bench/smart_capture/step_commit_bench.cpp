// The work of one step once its waits are over, at 1920 × 1080 on one core:
// grab with canvas fit, the pixel hash of the settle check, masking, PNG
// encoding, the atomic PNG write, the file's SHA-256 and the two journal
// appends; each part alone and the whole commit.
//
// The fixed waits around it: a still screen costs a step at least 250 ms of
// settling (three grabs 100 ms apart) after a quiet window of 250 ms (click)
// to 800 ms (typing), and assets are spaced at least 600 ms apart.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <random>

#include "capture_backend/frame_grab.h"
#include "capture_backend/masking.h"
#include "capture_backend/png_encoder.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_records/journal.h"
#include "platform/linux/files/posix_file_system.h"

namespace {

using namespace larkpin;
namespace cb = capture_backend;

// These two sizes feed the picture, the monitor rectangle, the capture target and the PNG encoder
// calls. The encoder is given them instead of sizes read from the frame, so the grabbed frame has
// to keep exactly these dimensions.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// A desktop-like picture: flat panels, a few coloured bars, rows of glyph-like
// specks, so the PNG encoder sees what it sees in use.
platform::BgrxImage desktop_picture() {
  // Four bytes a pixel: 1920 × 1080 × 4 = 8,294,400 bytes, about 8.3 MB to copy, hash and encode.
  platform::BgrxImage image{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  // The fixed seed gives the same specks on every run, so the PNG size and the encoding work stay
  // comparable between runs.
  std::mt19937 random(7);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &image.bytes[(std::size_t{y} * kWidth + x) * 4];
      std::uint8_t shade = y < 40 ? 0x30 : (x < 280 ? 0xEC : 0xFF);
      // Rows fall into bands of 18, and one band in three carries specks: y = 108 gives 108 / 18 =
      // 6 and 6 % 3 = 0, while 126 to 161 stay blank. Inside a band about one pixel in five turns
      // dark. The random draw comes last in the condition, so reordering it would change the
      // sequence and thus the picture.
      if (y >= 60 && (y / 18) % 3 == 0 && x > 300 && x < 1800 && (random() % 5 == 0)) shade = 0x20;
      // Tested after the specks so that the bar stays flat where it crosses the speckled rows 918
      // to 935.
      if (y > 900 && y < 940 && x > 300 && x < 700) shade = 0x7A;
      p[0] = shade;
      // Right of x = 1600 green drops by 0x20, which tints that strip: 0xFF becomes 0xDF. The
      // darkest shade is 0x20, so the subtraction reaches 0 at the lowest and does not wrap.
      p[1] = static_cast<std::uint8_t>(shade - (x > 1600 ? 0x20 : 0));
      p[2] = shade;
      p[3] = 0;
    }
  }
  return image;
}

// Stands in for the window system, the frame source and the process list at once, so the program's
// own grab code runs without a display server. It knows one monitor and no windows; pixels come
// from a picture held in memory, which leaves the screen transfer of a real grab out of the
// timings.
class OneDisplay final : public platform::WindowSystem, public platform::FrameSource, public platform::ProcessInfo {
 public:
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
  // A copy per grab, as a real grab hands over fresh pixels.
  std::expected<platform::BgrxImage, platform::GrabFailure> grab_display(platform::ScreenRect) override {
    return picture_;
  }
  std::expected<platform::BgrxImage, platform::GrabFailure> render_window(platform::WindowHandle,
                                                                          platform::ScreenRect) override {
    return std::unexpected(platform::GrabFailure::Rejected);
  }
  std::uint32_t current_process_id() override { return 1; }
  std::optional<std::string> image_path(std::uint32_t) override { return std::nullopt; }

 private:
  platform::BgrxImage picture_ = desktop_picture();
};

// What the benchmarks share: the display, a target on it, the file system and a scratch folder.
// The desktop is built from the display, passed once for each of its three interfaces, so the
// display must stay declared before it.
struct Bench {
  OneDisplay display;
  cb::CaptureDesktop desktop{display, display, display};
  cb::ResolvedTarget target{platform::MonitorHandle{1}, std::nullopt, kWidth, kHeight,
                            capture_records::TargetKind::Display};
  platform::PosixFileSystem files;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "larkpin-step-bench";
  std::vector<cb::UiElement> sensitive;

  Bench() {
    std::filesystem::create_directories(folder / "assets");
    cb::UiElement field;
    field.bounds = cb::FloatRect{640, 400, 320, 32};
    field.sensitive = true;
    // Two fields of the same size, the second moved from y = 400 to y = 460. With a height of 32
    // they leave 28 rows between them, so no pixel is masked twice in one pass.
    sensitive = {field, field};
    sensitive[1].bounds = cb::FloatRect{640, 460, 320, 32};
  }
  ~Bench() { std::filesystem::remove_all(folder); }

  cb::CapturedFrame grab() { return *cb::grab_target_frame(desktop, target); }
};

// Built on first use and kept until the process exits, when its destructor removes the scratch
// folder with the PNGs and journals in it.
Bench& bench() {
  static Bench instance;
  return instance;
}

// The output must have room for the 32 bytes of a SHA-256 digest.
void pixel_digest(const std::vector<std::uint8_t>& pixels, unsigned char* out) {
  unsigned int length = 0;
  EVP_Digest(pixels.data(), pixels.size(), out, &length, EVP_sha256(), nullptr);
}

capture_records::JournalRecord asset_record() {
  capture_records::NativeAsset asset;
  asset.id = "asset-native-0001";
  asset.sequence = 2;
  asset.file_path = "assets/asset-native-0001.png";
  asset.file_name = "asset-native-0001.png";
  asset.mime_type = "image/png";
  asset.width = kWidth;
  asset.height = kHeight;
  // Filler as long as a SHA-256 in hex, 64 characters, so the journal line has a realistic length
  // without any file being hashed.
  asset.sha256 = std::string(64, 'a');
  asset.captured_at = "2025-06-01T08:15:30.1234567Z";
  return {capture_records::AssetCommitted{asset, 2}};
}

capture_records::JournalRecord step_record() {
  capture_records::NativeStep step;
  step.id = "step-0000";
  step.before_asset_id = "asset-native-0000";
  // Names the asset of asset_record, so the two records read as one step's pair.
  step.after_asset_id = "asset-native-0001";
  step.trigger.label = "Password";
  return {capture_records::StepCommitted{step}};
}

void BM_GrabAndFit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench().grab());
}

void BM_SettlePixelHash(benchmark::State& state) {
  auto frame = bench().grab();
  unsigned char digest[32];
  for (auto _ : state) {
    pixel_digest(frame.pixels, digest);
    benchmark::DoNotOptimize(digest);
  }
}

// Masking changes the frame in place, and one frame serves the whole loop: after the first
// iteration the same areas are painted over again.
void BM_Mask(benchmark::State& state) {
  auto frame = bench().grab();
  for (auto _ : state) benchmark::DoNotOptimize(cb::mask_sensitive_elements(frame, bench().sensitive));
}

void BM_PngEncode(benchmark::State& state) {
  auto frame = bench().grab();
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = cb::encode_png_rgba(frame.pixels, kWidth, kHeight);
    size = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(size);
}

// Encoding is done before the loop, so only the write is timed. The path stays the same, so later
// iterations replace an existing file.
void BM_AtomicPngWrite(benchmark::State& state) {
  auto frame = bench().grab();
  auto png = *cb::encode_png_rgba(frame.pixels, kWidth, kHeight);
  const platform::PathBeneath png_file{platform::FolderRoot::not_held(bench().folder), "assets/asset-native-0001.png"};
  for (auto _ : state) {
    auto written = capture_folder::write_png_atomically(bench().files, png_file, [&](json::Sink& sink) {
      return sink.write_all(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))
                 ? std::expected<void, std::string>{}
                 : std::unexpected(std::string("write failed"));
    });
    benchmark::DoNotOptimize(written);
  }
}

// The file is written once and then read back repeatedly, normally from the page cache, so the
// figure reflects hashing more than disk reads.
void BM_FileSha256(benchmark::State& state) {
  auto frame = bench().grab();
  auto png = *cb::encode_png_rgba(frame.pixels, kWidth, kHeight);
  const platform::PathBeneath png_file{platform::FolderRoot::not_held(bench().folder), "assets/hashed.png"};
  const auto file = png_file.whole();
  (void)capture_folder::write_png_atomically(bench().files, png_file, [&](json::Sink& sink) {
    (void)sink.write_all(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    return std::expected<void, std::string>{};
  });
  for (auto _ : state) benchmark::DoNotOptimize(capture_folder::sha256_file_hex(bench().files, file));
}

// The journal keeps growing over the iterations, as it does during a session. Asset and step go in
// as two separate appends, so the cost of an append is paid twice.
void BM_TwoJournalAppends(benchmark::State& state) {
  const platform::PathBeneath journal{platform::FolderRoot::not_held(bench().folder), "journal.jsonl"};
  const auto asset = asset_record();
  const auto step = step_record();
  for (auto _ : state) {
    (void)capture_folder::append_journal_record(bench().files, journal, asset);
    (void)capture_folder::append_journal_record(bench().files, journal, step);
  }
}

// Everything after the waits: the last grab of the settle loop with its hash,
// the mask, the PNG through its temporary file, the file's digest and the two
// journal lines.
void BM_WholeStepCommit(benchmark::State& state) {
  const platform::PathBeneath png_file{platform::FolderRoot::not_held(bench().folder), "assets/asset-native-0002.png"};
  const auto file = png_file.whole();
  const platform::PathBeneath journal{platform::FolderRoot::not_held(bench().folder), "step-journal.jsonl"};
  const auto asset = asset_record();
  const auto step = step_record();
  unsigned char digest[32];
  for (auto _ : state) {
    // A fresh grab per iteration, because masking alters the frame. The digest is taken before
    // masking, from the pixels as grabbed, and masking precedes encoding so that the covered
    // fields do not reach the file.
    auto frame = bench().grab();
    pixel_digest(frame.pixels, digest);
    cb::mask_sensitive_elements(frame, bench().sensitive);
    (void)capture_folder::write_png_atomically(bench().files, png_file, [&](json::Sink& sink) {
      // Encoding runs inside the write callback, so here its time is part of the atomic write,
      // unlike in BM_AtomicPngWrite. A failed encoding returns before any bytes go to the sink.
      auto png = cb::encode_png_rgba(frame.pixels, kWidth, kHeight);
      if (!png) return std::expected<void, std::string>(std::unexpected(png.error()));
      (void)sink.write_all(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
      return std::expected<void, std::string>{};
    });
    // Reads the finished file back by path, so it has to follow the write. The result is not
    // copied into the asset record, which was built before the loop.
    benchmark::DoNotOptimize(capture_folder::sha256_file_hex(bench().files, file));
    (void)capture_folder::append_journal_record(bench().files, journal, asset);
    (void)capture_folder::append_journal_record(bench().files, journal, step);
  }
}

BENCHMARK(BM_GrabAndFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettlePixelHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicPngWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoJournalAppends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeStepCommit)->Unit(benchmark::kMillisecond);

}  // namespace
