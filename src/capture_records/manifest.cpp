/*
 * Writes the capture manifest and reads it back, along with the source and canvas parts that
 * journal records also use. The manifest writer descends through its parts in a fixed order,
 * ending with the asset and step arrays, and the file text is its pretty form with one LF. Reading
 * is driven by tables of keys, except that a source first has its kind read, which decides the
 * table for its other fields. These tables refuse unknown keys, so a reader that lacks a new key
 * refuses the whole manifest.
 */
#include "capture_records/manifest.h"

namespace larkpin::capture_records {

namespace {

// The fields of a desktop source apart from its kind. They are read into this and copied to the
// NativeSource only on success.
struct DesktopFields {
  Platform platform = Platform::Windows;
  TargetKind target_kind = TargetKind::Window;
};
struct PlatformOnly {
  Platform platform = Platform::Windows;
};

const json::RecordShape<DesktopFields, 2> kDesktopShape{
    "struct variant NativeSource::Desktop", "struct variant NativeSource::Desktop with 2 elements",
    json::UnknownKeys::Refuse,
    {json::field<&DesktopFields::platform>("platform"), json::field<&DesktopFields::target_kind>("targetKind")}};
// This table and the next know only the platform. A source
// {"kind":"emulator","platform":"android","targetKind":"emulator"} is therefore refused: the
// target kind of such sources is not written and must not be given.
const json::RecordShape<PlatformOnly, 1> kEmulatorShape{
    "struct variant NativeSource::Emulator", "struct variant NativeSource::Emulator with 1 element",
    json::UnknownKeys::Refuse, {json::field<&PlatformOnly::platform>("platform")}};
const json::RecordShape<PlatformOnly, 1> kMirroredShape{
    "struct variant NativeSource::MirroredDevice", "struct variant NativeSource::MirroredDevice with 1 element",
    json::UnknownKeys::Refuse, {json::field<&PlatformOnly::platform>("platform")}};

const json::RecordShape<NativeCanvas, 3> kCanvasShape{
    "struct NativeCanvas", "struct NativeCanvas with 3 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeCanvas::width>("width"), json::field<&NativeCanvas::height>("height"),
     json::field<&NativeCanvas::frames_per_second>("framesPerSecond")}};

// The keys are the ones write_json writes, in the same order; a key added to the writer alone
// would make the program refuse its own manifests.
const json::RecordShape<NativeCaptureManifestV1, 9> kManifestShape{
    "struct NativeCaptureManifestV1", "struct NativeCaptureManifestV1 with 9 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeCaptureManifestV1::protocol_version>("protocolVersion"),
     json::field<&NativeCaptureManifestV1::session_id>("sessionId"),
     json::field<&NativeCaptureManifestV1::project_id>("projectId"),
     json::field<&NativeCaptureManifestV1::title>("title"),
     json::field<&NativeCaptureManifestV1::created_at>("createdAt"),
     json::field<&NativeCaptureManifestV1::source>("source"),
     json::field<&NativeCaptureManifestV1::canvas>("canvas"),
     json::field<&NativeCaptureManifestV1::assets>("assets"),
     json::field<&NativeCaptureManifestV1::steps>("steps")}};

}  // namespace

json::WriteResult write_json(json::Writer& w, const NativeSource& s) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.key("kind"); !e) return e;
  if (auto e = write_json(w, s.kind); !e) return e;
  if (auto e = w.key("platform"); !e) return e;
  if (auto e = write_json(w, s.platform); !e) return e;
  // For the other kinds the target kind follows from the kind, and reading sets it again. A source
  // whose two values disagree, say kind Emulator with target Window, reads back with target
  // Emulator.
  if (s.kind == SourceKind::Desktop) {
    if (auto e = w.key("targetKind"); !e) return e;
    if (auto e = write_json(w, s.target_kind); !e) return e;
  }
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const NativeCanvas& c) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("width", c.width); !e) return e;
  if (auto e = w.field_u64("height", c.height); !e) return e;
  if (auto e = w.field_u64("framesPerSecond", c.frames_per_second); !e) return e;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const NativeCaptureManifestV1& m) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("protocolVersion", m.protocol_version); !e) return e;
  if (auto e = w.field("sessionId", m.session_id); !e) return e;
  if (auto e = w.field("projectId", m.project_id); !e) return e;
  if (auto e = w.field("title", m.title); !e) return e;
  if (auto e = w.field("createdAt", m.created_at); !e) return e;
  if (auto e = w.key("source"); !e) return e;
  if (auto e = write_json(w, m.source); !e) return e;
  if (auto e = w.key("canvas"); !e) return e;
  if (auto e = write_json(w, m.canvas); !e) return e;
  if (auto e = w.key("assets"); !e) return e;
  if (auto e = w.begin_array(); !e) return e;
  // Assets and steps keep the order of their vectors, and an empty vector still gives its key with
  // an empty array.
  for (const NativeAsset& asset : m.assets) {
    if (auto e = write_json(w, asset); !e) return e;
  }
  if (auto e = w.end_array(); !e) return e;
  if (auto e = w.key("steps"); !e) return e;
  if (auto e = w.begin_array(); !e) return e;
  for (const NativeStep& step : m.steps) {
    if (auto e = write_json(w, step); !e) return e;
  }
  if (auto e = w.end_array(); !e) return e;
  return w.end_object();
}

json::Result<void> read_json(json::Deserializer& d, NativeSource& out) {
  auto tagged = d.read_tagged("kind", "internally tagged enum NativeSource", words_of<SourceKind>());
  if (!tagged) return std::unexpected(tagged.error());
  // The other members were held back as buffered content; the variant's own
  // reader takes its fields from there.
  out.kind = static_cast<SourceKind>(tagged->variant);
  // The kind is already stored at this point, so a failure below leaves out with the new kind and
  // its former platform and target kind; use it only after success.
  switch (out.kind) {
    case SourceKind::Desktop: {
      DesktopFields fields;
      auto r = json::read_content_tree(tagged->rest, [&](json::Deserializer& c) { return kDesktopShape.read(c, fields); });
      if (!r) return r;
      out.platform = fields.platform;
      out.target_kind = fields.target_kind;
      return {};
    }
    case SourceKind::Emulator:
    case SourceKind::MirroredDevice: {
      PlatformOnly fields;
      // Both kinds have the same single field; their tables differ only in the names they carry.
      const auto& shape = out.kind == SourceKind::Emulator ? kEmulatorShape : kMirroredShape;
      auto r = json::read_content_tree(tagged->rest, [&](json::Deserializer& c) { return shape.read(c, fields); });
      if (!r) return r;
      out.platform = fields.platform;
      out.target_kind = out.kind == SourceKind::Emulator ? TargetKind::Emulator : TargetKind::MirroredDevice;
      return {};
    }
  }
  return {};
}

json::Result<void> read_json(json::Deserializer& d, NativeCanvas& out) { return kCanvasShape.read(d, out); }

// The source and the canvas go through their own readers above, so a failure in either fails the
// whole manifest.
json::Result<void> read_json(json::Deserializer& d, NativeCaptureManifestV1& out) {
  return kManifestShape.read(d, out);
}

std::string manifest_file_text(const NativeCaptureManifestV1& manifest) {
  std::string text = json::pretty_text([&](json::Writer& w) { return write_json(w, manifest); });
  text += '\n';
  return text;
}

}  // namespace larkpin::capture_records
