/*
 * Maps the JSON objects of a page event's geometry onto plain structs. Each record has one
 * constant shape, which pairs JSON keys with member pointers, and the public readers just run the
 * matching shape over the deserializer. The shapes are private to this file, so other code reaches
 * them through those readers.
 */
#include "companion/geometry.h"

namespace larkpin::companion {

namespace {

using json::field;
using json::RecordShape;
using json::UnknownKeys;

// The field count stands both in the template argument and in the "with 2 elements" text, so
// adding or removing a field means changing both along with the list.
const RecordShape<CompanionPoint, 2> kPointShape{
    "struct CompanionPoint", "struct CompanionPoint with 2 elements", UnknownKeys::Refuse,
    {field<&CompanionPoint::x>("x"), field<&CompanionPoint::y>("y")}};

const RecordShape<CompanionRect, 4> kRectShape{
    "struct CompanionRect", "struct CompanionRect with 4 elements", UnknownKeys::Refuse,
    {field<&CompanionRect::x>("x"), field<&CompanionRect::y>("y"), field<&CompanionRect::width>("width"),
     field<&CompanionRect::height>("height")}};

// The key's spelling is separate from the member's name: "devicePixelRatio" fills
// device_pixel_ratio. Renaming a member leaves the accepted JSON as it was.
const RecordShape<CompanionViewport, 3> kViewportShape{
    "struct CompanionViewport", "struct CompanionViewport with 3 elements", UnknownKeys::Refuse,
    {field<&CompanionViewport::width>("width"), field<&CompanionViewport::height>("height"),
     field<&CompanionViewport::device_pixel_ratio>("devicePixelRatio")}};

const RecordShape<CompanionWindowGeometry, 6> kWindowShape{
    "struct CompanionWindowGeometry", "struct CompanionWindowGeometry with 6 elements", UnknownKeys::Refuse,
    {field<&CompanionWindowGeometry::screen_x>("screenX"), field<&CompanionWindowGeometry::screen_y>("screenY"),
     field<&CompanionWindowGeometry::outer_width>("outerWidth"),
     field<&CompanionWindowGeometry::outer_height>("outerHeight"),
     field<&CompanionWindowGeometry::inner_width>("innerWidth"),
     field<&CompanionWindowGeometry::inner_height>("innerHeight")}};

}  // namespace

json::Result<void> read_companion_point(json::Deserializer& d, CompanionPoint& out) { return kPointShape.read(d, out); }
json::Result<void> read_companion_rect(json::Deserializer& d, CompanionRect& out) { return kRectShape.read(d, out); }
json::Result<void> read_companion_viewport(json::Deserializer& d, CompanionViewport& out) {
  return kViewportShape.read(d, out);
}
json::Result<void> read_companion_window_geometry(json::Deserializer& d, CompanionWindowGeometry& out) {
  return kWindowShape.read(d, out);
}

}  // namespace larkpin::companion
