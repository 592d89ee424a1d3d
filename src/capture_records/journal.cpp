/*
 * Converts journal records to single JSON lines and back. Writing puts the tag first and then lets
 * a visitor write the fields of whichever alternative the record holds. Reading goes in two
 * stages: the tag is found while the other members are buffered, then the table for that tag reads
 * its fields from the buffer. Both directions rest on one shared order: the tag words, the
 * alternatives of the variant and the cases of the reading switch must line up.
 */
#include "capture_records/journal.h"

#include <array>

namespace larkpin::capture_records {

namespace {

// The position of a word is the index of its alternative in JournalRecord::value. A StepCommitted
// has index 2, so it is written as "step-committed", and that word comes back as variant 2 and
// picks kStepCommittedShape. Reordering one side alone would write records under the wrong tag.
constexpr auto kRecordTypes =
    std::to_array<std::string_view>({"session-started", "asset-committed", "step-committed", "state-changed"});

// Entry writers of the journal's own fields: "," is written by the key call,
// the "type" entry always comes first.
json::WriteResult serialize_journal_protocol_version_field(json::Writer& w, std::uint16_t version) {
  return w.field_u64("protocol_version", version);
}
json::WriteResult serialize_journal_source_field(json::Writer& w, const NativeSource& source) {
  if (auto e = w.key("source"); !e) return e;
  return write_json(w, source);
}
json::WriteResult serialize_journal_canvas_field(json::Writer& w, const NativeCanvas& canvas) {
  if (auto e = w.key("canvas"); !e) return e;
  return write_json(w, canvas);
}
json::WriteResult serialize_journal_masked_count_field(json::Writer& w, std::uint64_t count) {
  return w.field_u64("masked_sensitive_rect_count", count);
}
json::WriteResult serialize_journal_status_field(json::Writer& w, SessionStatus status) {
  if (auto e = w.key("status"); !e) return e;
  return write_json(w, status);
}

json::Result<void> read_masked_count(json::Deserializer& d, AssetCommitted& out) {
  auto v = d.read_unsigned(json::UnsignedKind::Usize);
  if (!v) return std::unexpected(v.error());
  out.masked_sensitive_rect_count = *v;
  return {};
}

// The record's own keys are in snake case, unlike the manifest's "protocolVersion" and
// "sessionId", but source and canvas inside it use the manifest's form. Unknown keys are skipped
// at this level, while those two refuse them.
const json::RecordShape<SessionStarted, 7> kSessionStartedShape{
    "struct variant JournalRecord::SessionStarted", "struct variant JournalRecord::SessionStarted with 7 elements",
    json::UnknownKeys::Skip,
    {json::field<&SessionStarted::protocol_version>("protocol_version"),
     json::field<&SessionStarted::session_id>("session_id"), json::field<&SessionStarted::project_id>("project_id"),
     json::field<&SessionStarted::title>("title"), json::field<&SessionStarted::created_at>("created_at"),
     json::field<&SessionStarted::source>("source"), json::field<&SessionStarted::canvas>("canvas")}};

const json::RecordShape<AssetCommitted, 2> kAssetCommittedShape{
    "struct variant JournalRecord::AssetCommitted", "struct variant JournalRecord::AssetCommitted with 2 elements",
    json::UnknownKeys::Skip,
    {json::field<&AssetCommitted::asset>("asset"),
     json::field_with<AssetCommitted>("masked_sensitive_rect_count", false, &read_masked_count)}};

const json::RecordShape<StepCommitted, 1> kStepCommittedShape{
    "struct variant JournalRecord::StepCommitted", "struct variant JournalRecord::StepCommitted with 1 element",
    json::UnknownKeys::Skip, {json::field<&StepCommitted::step>("step")}};

const json::RecordShape<StateChanged, 1> kStateChangedShape{
    "struct variant JournalRecord::StateChanged", "struct variant JournalRecord::StateChanged with 1 element",
    json::UnknownKeys::Skip, {json::field<&StateChanged::status>("status")}};

// Reads the fields of one alternative from the buffered rest of the line, which no longer holds
// the tag. It may shorten that buffer, so rest is not to be used again afterwards.
template <class Variant, std::size_t N>
json::Result<JournalRecord> read_variant(const json::RecordShape<Variant, N>& shape, json::Value& rest) {
  Variant variant;
  // In the array form the whole line counts when there are too many
  // elements: ["state-changed","paused","x"] has 3 against 1 field.
  std::size_t line_elements = 0;
  // The surplus is cut off before reading but reported only after the fields were read, so a wrong
  // value among the first N wins over the wrong length. For ["state-changed","paused","x"] rest
  // has 2 elements, the count kept is 2 + 1 = 3, and rest is cut to 1.
  if (rest.is_array() && rest.as_array().size() > N) {
    line_elements = rest.as_array().size() + 1;
    rest.as_array().resize(N);
  }
  auto r = json::read_content_tree(rest, [&](json::Deserializer& d) { return shape.read(d, variant); });
  if (!r) return std::unexpected(r.error());
  if (line_elements > 0) {
    return std::unexpected(json::errors::invalid_length(line_elements, json::errors::elements_in_sequence(N)));
  }
  return JournalRecord{std::move(variant)};
}

}  // namespace

json::Result<JournalRecord> JournalRecord::from_line(std::string_view line) {
  JournalRecord record;
  auto r = json::read_text(line, [&](json::Deserializer& d) -> json::Result<void> {
    auto tagged = d.read_tagged("type", "internally tagged enum JournalRecord",
                                json::Words{kRecordTypes, "enum JournalRecord"});
    if (!tagged) return std::unexpected(tagged.error());
    json::Result<JournalRecord> read;
    // The variant is a position in kRecordTypes. The default case stands for position 3, so a
    // fifth word needs a case of its own, or it would be read as a StateChanged.
    switch (tagged->variant) {
      case 0: read = read_variant(kSessionStartedShape, tagged->rest); break;
      case 1: read = read_variant(kAssetCommittedShape, tagged->rest); break;
      case 2: read = read_variant(kStepCommittedShape, tagged->rest); break;
      default: read = read_variant(kStateChangedShape, tagged->rest); break;
    }
    if (!read) return std::unexpected(read.error());
    record = std::move(*read);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return record;
}

json::WriteResult write_json(json::Writer& w, const JournalRecord& record) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("type", kRecordTypes[record.value.index()]); !e) return e;
  json::WriteResult fields = std::visit(
      [&w](const auto& v) -> json::WriteResult {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SessionStarted>) {
          if (auto e = serialize_journal_protocol_version_field(w, v.protocol_version); !e) return e;
          if (auto e = w.field("session_id", v.session_id); !e) return e;
          if (auto e = w.field("project_id", v.project_id); !e) return e;
          if (auto e = w.field("title", v.title); !e) return e;
          if (auto e = w.field("created_at", v.created_at); !e) return e;
          if (auto e = serialize_journal_source_field(w, v.source); !e) return e;
          return serialize_journal_canvas_field(w, v.canvas);
        } else if constexpr (std::is_same_v<T, AssetCommitted>) {
          if (auto e = w.key("asset"); !e) return e;
          if (auto e = write_json(w, v.asset); !e) return e;
          return serialize_journal_masked_count_field(w, v.masked_sensitive_rect_count);
        } else if constexpr (std::is_same_v<T, StepCommitted>) {
          if (auto e = w.key("step"); !e) return e;
          return write_json(w, v.step);
        } else {
          // This branch takes whatever alternative is left, now StateChanged; a new one without a
          // status member would not compile here.
          return serialize_journal_status_field(w, v.status);
        }
      },
      record.value);
  if (!fields) return fields;
  return w.end_object();
}

std::string journal_line(const JournalRecord& record) {
  std::string line = json::compact_text([&](json::Writer& w) { return write_json(w, record); });
  // JSON strings hold line breaks in escaped form and the compact form adds none, so this LF is
  // the only one: a title of two lines still gives one journal line.
  line += '\n';
  return line;
}

}  // namespace larkpin::capture_records
