#pragma once
// Geometric parts of the capture records. NativeRect and SourceBoundsPoints
// share one JSON form; they differ when read back: a rectangle refuses keys it
// does not know, the source bounds (like PixelSize and CanvasTransform) skip them.

#include <cstdint>

#include "json/de.h"
#include "json/writer.h"

namespace larkpin::capture_records {

struct NativeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NativeRect&) const = default;
};

struct SourceBoundsPoints {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const SourceBoundsPoints&) const = default;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// How the source image was placed into the canvas: a source pixel (px, py)
// lands at (offset_x + scale × px, offset_y + scale × py).
struct CanvasTransform {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  double scale = 0;
  double offset_x = 0;
  double offset_y = 0;
  bool operator==(const CanvasTransform&) const = default;
};

json::WriteResult write_json(json::Writer& writer, const NativeRect& rect);
json::WriteResult write_json(json::Writer& writer, const SourceBoundsPoints& bounds);
json::WriteResult write_json(json::Writer& writer, const PixelSize& size);
json::WriteResult write_json(json::Writer& writer, const CanvasTransform& transform);

json::Result<void> read_json(json::Deserializer& d, NativeRect& out);
json::Result<void> read_json(json::Deserializer& d, SourceBoundsPoints& out);
json::Result<void> read_json(json::Deserializer& d, PixelSize& out);
json::Result<void> read_json(json::Deserializer& d, CanvasTransform& out);

}  // namespace larkpin::capture_records
