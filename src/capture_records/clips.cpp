/*
 * Turns the clip list of a video capture into JSON text and back. Writing goes from the array to
 * its records through the two write_json overloads, and the two text functions only choose the
 * pretty or the compact form around them. Both public readers end in one helper and differ in what
 * they check before it.
 */
#include "capture_records/clips.h"

#include "json/internal/utf8.h"

namespace larkpin::capture_records {

namespace {

// The names and their order match what write_json writes. The field count stands in the template
// argument, in the failure text and in the list itself, so a new field changes all three.
const json::RecordShape<RecordedClip, 6> kClipShape{
    "struct RecordedClip", "struct RecordedClip with 6 elements", json::UnknownKeys::Skip,
    {json::field<&RecordedClip::end_ms>("endMs"), json::field<&RecordedClip::file_name>("fileName"),
     json::field<&RecordedClip::index>("index"), json::field<&RecordedClip::kind>("kind"),
     json::field<&RecordedClip::start_ms>("startMs"), json::field<&RecordedClip::step_count>("stepCount")}};

// A failure part way drops the clips read so far: the caller gets either the whole list or the
// error.
json::Result<ClipIndex> read_clip_index(std::string_view text) {
  ClipIndex clips;
  auto r = json::read_text(text, [&](json::Deserializer& d) { return json::read_into(d, clips); });
  if (!r) return std::unexpected(r.error());
  return clips;
}

}  // namespace

json::WriteResult write_json(json::Writer& w, const RecordedClip& c) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("endMs", c.end_ms); !e) return e;
  if (auto e = w.field("fileName", c.file_name); !e) return e;
  if (auto e = w.field_u64("index", c.index); !e) return e;
  if (auto e = w.key("kind"); !e) return e;
  if (auto e = write_json(w, c.kind); !e) return e;
  if (auto e = w.field_u64("startMs", c.start_ms); !e) return e;
  if (auto e = w.field_u64("stepCount", c.step_count); !e) return e;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const ClipIndex& clips) {
  if (auto e = w.begin_array(); !e) return e;
  for (const RecordedClip& clip : clips) {
    if (auto e = write_json(w, clip); !e) return e;
  }
  return w.end_array();
}

json::Result<void> read_json(json::Deserializer& d, RecordedClip& out) { return kClipShape.read(d, out); }

std::string clip_index_file_text(const ClipIndex& clips) {
  std::string text = json::pretty_text([&](json::Writer& w) { return write_json(w, clips); });
  text += '\n';
  return text;
}

std::string clip_index_compact_text(const ClipIndex& clips) {
  return json::compact_text([&](json::Writer& w) { return write_json(w, clips); });
}

json::Result<ClipIndex> read_clip_index_text(std::string_view text) {
  // This runs before parsing, so a text with both a bad byte and broken JSON is answered with the
  // UTF-8 failure.
  if (!json::internal::is_valid_utf8(text)) {
    return std::unexpected(json::errors::custom("stream did not contain valid UTF-8"));
  }
  return read_clip_index(text);
}

json::Result<ClipIndex> read_clip_index_bytes(std::span<const std::uint8_t> bytes) {
  // The view only borrows the bytes; the returned clips own their strings.
  return read_clip_index(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace larkpin::capture_records
