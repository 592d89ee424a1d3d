/*
 * Builds the sample records from fixed values, so a test can call a builder again and compare the
 * result with what was written or read back. The journal builders draw on the asset and manifest
 * builders, which keeps ids, source and canvas consistent between the two kinds of file.
 */
#include "capture_folder/sample_capture.h"

namespace larkpin::capture_folder::testing {

using namespace capture_records;

// The argument counts the images already taken, so it starts at zero while the sequence starts at
// one: sample_asset(0) has sequence 1.
NativeAsset sample_asset(std::uint64_t images_before) {
  NativeAsset asset;
  asset.id = asset_id(images_before);
  asset.sequence = images_before + 1;
  asset.file_path = "assets/" + asset.id + ".png";
  asset.file_name = asset.id + ".png";
  asset.mime_type = "image/png";
  asset.width = 1920;
  asset.height = 1080;
  asset.sha256 = std::string(64, 'c');
  asset.captured_at = "2025-06-01T08:15:30.1234567Z";
  asset.producer = NativeProducer::WindowsGdi;
  asset.capture.target_kind = TargetKind::Display;
  asset.capture.source_bounds_points = {0.0, 0.0, 2560.0, 1440.0};
  asset.capture.source_pixel_size = {2560, 1440};
  asset.capture.point_to_pixel_scale = 1.0;
  // The numbers agree with each other: 2560 x 0.75 = 1920 and 1440 x 0.75 = 1080, with no offset.
  asset.capture.transform = {1920, 1080, 0.75, 0.0, 0.0};
  asset.capture.rotation_degrees = 0;
  return asset;
}

// The asset count sets how large the written file becomes; zero gives a manifest with an empty
// asset list.
NativeCaptureManifestV1 sample_manifest(std::size_t asset_count) {
  NativeCaptureManifestV1 m;
  m.session_id = "6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b";
  m.project_id = "project-" + m.session_id;
  m.title = "화면 캡처";
  m.created_at = "2025-06-01T08:15:30Z";
  m.source = NativeSource::desktop(Platform::Windows, TargetKind::Display);
  m.canvas = {1920, 1080, 30};
  for (std::size_t i = 0; i < asset_count; ++i) m.assets.push_back(sample_asset(i));
  return m;
}

JournalRecord session_started_record() {
  NativeCaptureManifestV1 m = sample_manifest(0);
  SessionStarted started;
  started.session_id = m.session_id;
  started.project_id = m.project_id;
  started.title = m.title;
  started.created_at = m.created_at;
  started.source = m.source;
  started.canvas = m.canvas;
  return JournalRecord{started};
}

JournalRecord asset_committed_record(std::uint64_t images_before) {
  return JournalRecord{AssetCommitted{sample_asset(images_before), 2}};
}

JournalRecord state_changed_record(SessionStatus status) { return JournalRecord{StateChanged{status}}; }

}  // namespace larkpin::capture_folder::testing
