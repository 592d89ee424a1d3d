#include "smart_capture/worker/settled_asset.h"

#include "capture_backend/target_geometry.h"

#include <utility>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/file_bound_checks.h"
#include "capture_records/journal.h"
#include "platform/file_io/sha256.h"

namespace larkpin::smart_capture {

namespace {

// Two grabs show the same screen when their pixels have the same digest.
std::string pixel_digest(const std::vector<std::uint8_t>& pixels) {
  return platform::sha256_hex(std::span(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
}

bool same_bounds(const std::optional<FloatRect>& a, const std::optional<FloatRect>& b) {
  // Compared as numbers, so a NaN side never matches.
  return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

bool surface_matches(const UiElement& entry, const UiElement& element) {
  if (element.bounds && element.name) return entry.name == element.name || same_bounds(entry.bounds, element.bounds);
  if (element.bounds) return same_bounds(entry.bounds, element.bounds);
  if (element.name) return entry.name == element.name;
  return false;
}

}  // namespace

void upsert_surface(std::vector<UiElement>& surfaces, UiElement element) {
  for (auto& entry : surfaces) {
    if (surface_matches(entry, element)) {
      entry = std::move(element);
      return;
    }
  }
  surfaces.push_back(std::move(element));
}

std::expected<CapturedFrame, capture_records::CaptureCommandError> grab_settled_frame(SessionServices& services,
                                                                     const ResolvedTarget& target) {
  auto& clock = services.clock;
  const auto started = clock.now();
  auto frame = services.backend.grab_target_frame(target);
  if (!frame) return std::unexpected(capture_folder::capture_error_from_platform(std::move(frame.error())));
  std::string kept = pixel_digest(frame->pixels);
  auto changed = clock.now();
  // The checks come before each sleep, so a still screen ends after two or
  // three further grabs depending on how long a grab and its hash take.
  for (;;) {
    const auto now = clock.now();
    if (now - changed >= kSettleStableFor) break;
    if (now - started >= kSettleGiveUpAfter) break;
    clock.sleep_for(kSettleGrabInterval);
    auto next = services.backend.grab_target_frame(target);
    if (!next) return std::unexpected(capture_folder::capture_error_from_platform(std::move(next.error())));
    std::string digest = pixel_digest(next->pixels);
    if (digest != kept) {
      kept = std::move(digest);
      changed = clock.now();
    }
    frame = std::move(next);
  }
  return std::move(*frame);
}

std::expected<std::string, capture_records::CaptureCommandError> capture_settled_asset(SessionServices& services,
                                                                      const ResolvedTarget& target,
                                                                      SmartSession& session,
                                                                      const std::optional<UiElement>& element) {
  auto frame = grab_settled_frame(services, target);
  if (!frame) return std::unexpected(std::move(frame.error()));

  // The session's own list only grows through step building; this picture
  // also hides the element of its own step.
  std::vector<UiElement> surfaces = session.surfaces;
  if (element && element->sensitive) upsert_surface(surfaces, *element);
  const std::size_t masked = services.backend.mask_sensitive_elements(*frame, surfaces);

  const std::uint64_t number = session.assets.size();
  capture_records::NativeAsset asset;
  asset.id = capture_records::asset_id(number);
  asset.sequence = number + 1;
  asset.file_name = asset.id + ".png";
  asset.file_path = "assets/" + asset.file_name;
  asset.mime_type = "image/png";
  asset.width = frame->canvas_width;
  asset.height = frame->canvas_height;
  asset.producer = capture_records::NativeProducer::WindowsGdi;
  asset.capture = capture_backend::capture_metadata(frame->geometry);

  const platform::PathBeneath png_file{session.directory, asset.file_path};
  auto& backend = services.backend;
  const CapturedFrame& picture = *frame;
  auto written = capture_folder::write_png_atomically(services.files, png_file, [&backend, &picture](json::Sink& sink) {
    return backend.encode_png(picture, sink);
  });
  if (!written) return std::unexpected(std::move(written.error()));

  auto sha256 = capture_folder::sha256_file_hex(services.files, png_file);
  if (!sha256) return std::unexpected(std::move(sha256.error()));
  asset.sha256 = std::move(*sha256);
  auto captured_at = capture_folder::utc_now_timestamp();
  if (!captured_at) return std::unexpected(std::move(captured_at.error()));
  asset.captured_at = std::move(*captured_at);

  // The PNG is on the disk before the journal names it; when the line cannot
  // be appended, or the manifest could not list the asset, the file stays as
  // an orphan and the session does not get it.
  const std::uint64_t listed_bytes = capture_folder::manifest_entry_bytes(asset);
  if (auto refused = capture_folder::growth_refusal(session.manifest_bytes, listed_bytes, session.file_bounds.manifest_bytes))
    return std::unexpected(capture_folder::capture_error_from_io(std::move(*refused)));
  auto journaled = capture_folder::append_journal_record(
      services.files, session.journal_path,
      capture_records::JournalRecord{capture_records::AssetCommitted{asset, masked}}, session.file_bounds);
  if (!journaled) return std::unexpected(std::move(journaled.error()));

  session.manifest_bytes += listed_bytes;
  session.last_asset_at = services.clock.now();
  std::string id = asset.id;
  session.assets.push_back(std::move(asset));
  return id;
}

}  // namespace larkpin::smart_capture
