/*
 * Forms asset ids and carries the asset record and its capture metadata to and from JSON. Reading
 * goes through two constant shape tables that tie each key to a member, while writing spells the
 * same keys out by hand in the same order. The two sides are kept in step by hand, so a member
 * added to one has to be added to the other.
 */
#include "capture_records/asset.h"

#include <cstdio>

namespace larkpin::capture_records {

namespace {

// Unknown keys are refused, so a key that write_json puts out but this table lacks would make the
// written record unreadable.
const json::RecordShape<NativeCaptureMetadata, 6> kMetadataShape{
    "struct NativeCaptureMetadata", "struct NativeCaptureMetadata with 6 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeCaptureMetadata::target_kind>("targetKind"),
     json::field<&NativeCaptureMetadata::source_bounds_points>("sourceBoundsPoints"),
     json::field<&NativeCaptureMetadata::source_pixel_size>("sourcePixelSize"),
     json::field<&NativeCaptureMetadata::point_to_pixel_scale>("pointToPixelScale"),
     json::field<&NativeCaptureMetadata::transform>("transform"),
     json::field<&NativeCaptureMetadata::rotation_degrees>("rotationDegrees")}};

// The field count stands both in the template argument and in the expectation text, so a new
// member changes both.
const json::RecordShape<NativeAsset, 11> kAssetShape{
    "struct NativeAsset", "struct NativeAsset with 11 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeAsset::id>("id"), json::field<&NativeAsset::sequence>("sequence"),
     json::field<&NativeAsset::file_path>("filePath"), json::field<&NativeAsset::file_name>("fileName"),
     json::field<&NativeAsset::mime_type>("mimeType"), json::field<&NativeAsset::width>("width"),
     json::field<&NativeAsset::height>("height"), json::field<&NativeAsset::sha256>("sha256"),
     json::field<&NativeAsset::captured_at>("capturedAt"), json::field<&NativeAsset::producer>("producer"),
     json::field<&NativeAsset::capture>("capture")}};

}  // namespace

// Four digits are the least, not the most: 0 gives "asset-native-0000" and 12345 gives
// "asset-native-12345". Past 9999 the ids no longer sort as text in the order of their numbers.
std::string asset_id(std::uint64_t images_before) {
  // The longest id takes 34 bytes: 13 for the prefix, 20 for the largest 64-bit number and the
  // closing zero.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "asset-native-%04llu", static_cast<unsigned long long>(images_before));
  return buffer;
}

json::WriteResult write_json(json::Writer& w, const NativeCaptureMetadata& m) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.key("targetKind"); !e) return e;
  if (auto e = write_json(w, m.target_kind); !e) return e;
  if (auto e = w.key("sourceBoundsPoints"); !e) return e;
  if (auto e = write_json(w, m.source_bounds_points); !e) return e;
  if (auto e = w.key("sourcePixelSize"); !e) return e;
  if (auto e = write_json(w, m.source_pixel_size); !e) return e;
  if (auto e = w.field_f64("pointToPixelScale", m.point_to_pixel_scale); !e) return e;
  if (auto e = w.key("transform"); !e) return e;
  if (auto e = write_json(w, m.transform); !e) return e;
  if (auto e = w.key("rotationDegrees"); !e) return e;
  // The key is written even when there is no rotation, with null as its value. The test is for
  // presence, so a rotation of 0 comes out as 0.
  if (auto e = m.rotation_degrees ? w.unsigned_integer(*m.rotation_degrees) : w.null(); !e) return e;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const NativeAsset& a) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("id", a.id); !e) return e;
  if (auto e = w.field_u64("sequence", a.sequence); !e) return e;
  if (auto e = w.field("filePath", a.file_path); !e) return e;
  if (auto e = w.field("fileName", a.file_name); !e) return e;
  if (auto e = w.field("mimeType", a.mime_type); !e) return e;
  if (auto e = w.field_u64("width", a.width); !e) return e;
  if (auto e = w.field_u64("height", a.height); !e) return e;
  if (auto e = w.field("sha256", a.sha256); !e) return e;
  if (auto e = w.field("capturedAt", a.captured_at); !e) return e;
  if (auto e = w.key("producer"); !e) return e;
  if (auto e = write_json(w, a.producer); !e) return e;
  if (auto e = w.key("capture"); !e) return e;
  if (auto e = write_json(w, a.capture); !e) return e;
  return w.end_object();
}

json::Result<void> read_json(json::Deserializer& d, NativeCaptureMetadata& out) { return kMetadataShape.read(d, out); }
json::Result<void> read_json(json::Deserializer& d, NativeAsset& out) { return kAssetShape.read(d, out); }

}  // namespace larkpin::capture_records
