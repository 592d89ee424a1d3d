#pragma once
// The finished description of one capture, stored as manifest-v1.json: where
// the images came from, the canvas they share, the images and the steps.

#include <cstdint>
#include <string>
#include <vector>

#include "capture_records/asset.h"
#include "capture_records/enums.h"
#include "capture_records/step.h"

namespace larkpin::capture_records {

// Tagged by "kind" inside its own object; target_kind belongs to "desktop" only.
struct NativeSource {
  SourceKind kind = SourceKind::Desktop;
  Platform platform = Platform::Windows;
  TargetKind target_kind = TargetKind::Window;

  static NativeSource desktop(Platform platform, TargetKind target) { return {SourceKind::Desktop, platform, target}; }
  static NativeSource emulator(Platform platform) { return {SourceKind::Emulator, platform, TargetKind::Emulator}; }
  static NativeSource mirrored_device(Platform platform) {
    return {SourceKind::MirroredDevice, platform, TargetKind::MirroredDevice};
  }
  bool operator==(const NativeSource& other) const {
    return kind == other.kind && platform == other.platform &&
           (kind != SourceKind::Desktop || target_kind == other.target_kind);
  }
};

struct NativeCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames_per_second = 30;
  bool operator==(const NativeCanvas&) const = default;
};

struct NativeCaptureManifestV1 {
  std::uint16_t protocol_version = 1;
  std::string session_id;
  std::string project_id;  // "project-" and the session id
  std::string title;
  std::string created_at;  // time text
  NativeSource source;
  NativeCanvas canvas;
  std::vector<NativeAsset> assets;
  std::vector<NativeStep> steps;
  bool operator==(const NativeCaptureManifestV1&) const = default;
};

json::WriteResult write_json(json::Writer& writer, const NativeSource& source);
json::WriteResult write_json(json::Writer& writer, const NativeCanvas& canvas);
json::WriteResult write_json(json::Writer& writer, const NativeCaptureManifestV1& manifest);
json::Result<void> read_json(json::Deserializer& d, NativeSource& out);
json::Result<void> read_json(json::Deserializer& d, NativeCanvas& out);
json::Result<void> read_json(json::Deserializer& d, NativeCaptureManifestV1& out);

// The file form: pretty, followed by exactly one LF.
std::string manifest_file_text(const NativeCaptureManifestV1& manifest);

}  // namespace larkpin::capture_records
