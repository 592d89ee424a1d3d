/*
 * Writes the geometric records as JSON objects and reads them back. The writers put the fields out
 * one by one and stop at the first failure, while the readers hand the work to constant tables,
 * one per type, which pair each key with its member and say whether an unknown key is refused.
 * Rectangles and source bounds share the writer but not the table.
 */
#include "capture_records/geometry.h"

namespace larkpin::capture_records {

namespace {

// Takes a type with x, y, width and height, so the two rectangle types cannot drift apart in key
// order or number form. That order is not alphabetical, so the value form, which sorts its keys,
// lists height first.
template <class Rect>
json::WriteResult write_rect_form(json::Writer& w, const Rect& r) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_f64("x", r.x); !e) return e;
  if (auto e = w.field_f64("y", r.y); !e) return e;
  if (auto e = w.field_f64("width", r.width); !e) return e;
  if (auto e = w.field_f64("height", r.height); !e) return e;
  return w.end_object();
}

const json::RecordShape<NativeRect, 4> kRectShape{
    "struct NativeRect", "struct NativeRect with 4 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeRect::x>("x"), json::field<&NativeRect::y>("y"), json::field<&NativeRect::width>("width"),
     json::field<&NativeRect::height>("height")}};

// The same object can pass here and fail as a NativeRect: given an extra key "unit", this table
// skips it and kRectShape refuses it.
const json::RecordShape<SourceBoundsPoints, 4> kBoundsShape{
    "struct SourceBoundsPoints", "struct SourceBoundsPoints with 4 elements", json::UnknownKeys::Skip,
    {json::field<&SourceBoundsPoints::x>("x"), json::field<&SourceBoundsPoints::y>("y"),
     json::field<&SourceBoundsPoints::width>("width"), json::field<&SourceBoundsPoints::height>("height")}};

const json::RecordShape<PixelSize, 2> kPixelSizeShape{
    "struct PixelSize", "struct PixelSize with 2 elements", json::UnknownKeys::Skip,
    {json::field<&PixelSize::width>("width"), json::field<&PixelSize::height>("height")}};

const json::RecordShape<CanvasTransform, 5> kTransformShape{
    "struct CanvasTransform", "struct CanvasTransform with 5 elements", json::UnknownKeys::Skip,
    {json::field<&CanvasTransform::canvas_width>("canvasWidth"),
     json::field<&CanvasTransform::canvas_height>("canvasHeight"), json::field<&CanvasTransform::scale>("scale"),
     json::field<&CanvasTransform::offset_x>("offsetX"), json::field<&CanvasTransform::offset_y>("offsetY")}};

}  // namespace

json::WriteResult write_json(json::Writer& writer, const NativeRect& rect) { return write_rect_form(writer, rect); }

json::WriteResult write_json(json::Writer& writer, const SourceBoundsPoints& bounds) {
  return write_rect_form(writer, bounds);
}

json::WriteResult write_json(json::Writer& w, const PixelSize& size) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("width", size.width); !e) return e;
  if (auto e = w.field_u64("height", size.height); !e) return e;
  return w.end_object();
}

// Canvas sizes are whole pixels, scale and offsets are doubles. For a 1000 x 1000 source centred
// on a 1920 x 1080 canvas at scale 1.08, offset_x is (1920 - 1080) / 2 = 420 and offset_y is 0, so
// source pixel (500, 500) lands at (960, 540).
json::WriteResult write_json(json::Writer& w, const CanvasTransform& t) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("canvasWidth", t.canvas_width); !e) return e;
  if (auto e = w.field_u64("canvasHeight", t.canvas_height); !e) return e;
  if (auto e = w.field_f64("scale", t.scale); !e) return e;
  if (auto e = w.field_f64("offsetX", t.offset_x); !e) return e;
  if (auto e = w.field_f64("offsetY", t.offset_y); !e) return e;
  return w.end_object();
}

json::Result<void> read_json(json::Deserializer& d, NativeRect& out) { return kRectShape.read(d, out); }
json::Result<void> read_json(json::Deserializer& d, SourceBoundsPoints& out) { return kBoundsShape.read(d, out); }
json::Result<void> read_json(json::Deserializer& d, PixelSize& out) { return kPixelSizeShape.read(d, out); }
json::Result<void> read_json(json::Deserializer& d, CanvasTransform& out) { return kTransformShape.read(d, out); }

}  // namespace larkpin::capture_records
