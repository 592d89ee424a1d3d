#pragma once
// One committed screenshot of a capture: the PNG file, its digest, when and by
// what it was taken, and how the source was mapped onto the canvas.

#include <cstdint>
#include <optional>
#include <string>

#include "capture_records/enums.h"
#include "capture_records/geometry.h"

namespace larkpin::capture_records {

struct NativeCaptureMetadata {
  TargetKind target_kind = TargetKind::Window;
  SourceBoundsPoints source_bounds_points;
  PixelSize source_pixel_size;
  double point_to_pixel_scale = 1.0;
  CanvasTransform transform;
  std::optional<std::uint16_t> rotation_degrees;  // desktop captures write 0
  bool operator==(const NativeCaptureMetadata&) const = default;
};

struct NativeAsset {
  std::string id;                 // "asset-native-0000"
  std::uint64_t sequence = 0;     // one more than the number in the id
  std::string file_path;          // "assets/<id>.png", relative to the capture folder
  std::string file_name;          // "<id>.png"
  std::string mime_type;          // "image/png"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string sha256;             // 64 lower-case hex digits of the PNG bytes
  std::string captured_at;        // time text
  NativeProducer producer = NativeProducer::WindowsGdi;
  NativeCaptureMetadata capture;
  bool operator==(const NativeAsset&) const = default;
};

// "asset-native-" and the number of images committed before, at least four digits.
std::string asset_id(std::uint64_t images_before);

json::WriteResult write_json(json::Writer& writer, const NativeCaptureMetadata& metadata);
json::WriteResult write_json(json::Writer& writer, const NativeAsset& asset);
json::Result<void> read_json(json::Deserializer& d, NativeCaptureMetadata& out);
json::Result<void> read_json(json::Deserializer& d, NativeAsset& out);

}  // namespace larkpin::capture_records
