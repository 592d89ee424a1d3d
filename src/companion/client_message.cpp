/*
 * Reads one companion envelope from JSON text into a typed record, or returns the parse error as
 * text. kEnvelopeShape drives the fields and hands "message" to MessageVisitor, which accepts an
 * object or a two-element array. Content that follows its type is read straight from the input;
 * content that precedes it is held as a JSON value and replayed once the type is known. Both
 * routes end in read_content_for, so key order doesn't change what is accepted.
 */
#include "companion/client_message.h"

#include <array>

namespace larkpin::companion {

namespace {

using json::Deserializer;
using json::Error;
using json::MapAccess;
using json::Result;
using json::SeqAccess;
using json::Unexpected;
using Kind = CompanionClientMessage::Kind;

// The order matters: a word's index is cast straight to Kind, so these must follow the
// enumerators' order.
constexpr std::array<std::string_view, 3> kTypeWords{"hello", "semantic-event", "ping"};
constexpr std::string_view kMessageExpecting = "adjacently tagged enum CompanionClientMessage";
constexpr std::string_view kSemanticEventExpecting = "struct variant CompanionClientMessage::SemanticEvent";

const json::Words& type_words() {
  static const json::Words words{kTypeWords, "enum CompanionClientMessage"};
  return words;
}

std::string_view unit_expecting(Kind kind) {
  return kind == Kind::Hello ? "unit variant CompanionClientMessage::Hello" : "unit variant CompanionClientMessage::Ping";
}

Error unknown_type_word(std::string_view word) { return json::errors::unknown_variant(word, kTypeWords); }

// Used by the array form, which has already read the word as a plain value; the object form goes
// through read_type_word.
Result<Kind> kind_of_word(std::string_view word) {
  for (std::size_t k = 0; k < kTypeWords.size(); ++k) {
    if (kTypeWords[k] == word) return static_cast<Kind>(k);
  }
  return std::unexpected(unknown_type_word(word));
}

// The payload of a semantic event: an object whose `event` holds the record;
// its other keys are the extension's and are passed over.
class SemanticEventPayload final : public json::StructVisitor {
 public:
  explicit SemanticEventPayload(CompanionSemanticEvent& out) : out_(out) {}

  // Runs to the end of the object even after the record is read, so a later second "event" is
  // still caught as a duplicate.
  Result<void> visit_map(MapAccess& map) override {
    bool seen = false;
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (**key != "event") {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      if (seen) return std::unexpected(json::errors::duplicate_field("event"));
      seen = true;
      if (auto r = map.next_value([this](Deserializer& d) { return read_companion_semantic_event(d, out_); }); !r)
        return r;
    }
    if (!seen) return std::unexpected(json::errors::missing_field("event"));
    return {};
  }

  // Refuses the array form for the payload, although the enclosing message accepts one.
  Result<void> visit_seq(SeqAccess&) override {
    return std::unexpected(json::errors::invalid_type(Unexpected::seq(), kSemanticEventExpecting));
  }

 private:
  CompanionSemanticEvent& out_;
};

// The content under `payload` for a kind, read where the reader stands.
Result<void> read_content_for(Deserializer& d, Kind kind, CompanionClientMessage& out) {
  out.kind = kind;
  if (kind == Kind::SemanticEvent) {
    // The record is filled on the side and attached only after a complete read, so a failure
    // leaves out.event untouched.
    auto event = std::make_unique<CompanionSemanticEvent>();
    SemanticEventPayload payload(*event);
    if (auto r = d.read_struct(kSemanticEventExpecting, payload); !r) return r;
    out.event = std::move(event);
    return {};
  }
  // Hello and ping carry no content, so only null is accepted as an explicit payload. Anything
  // else, even {}, is read in full so that the error can name what was found.
  auto is_null = d.read_null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) return {};
  auto found = d.read_value();
  if (!found) return std::unexpected(found.error());
  return std::unexpected(json::errors::invalid_type(Unexpected::of(*found), unit_expecting(kind)));
}

// The content that stood before `type`, held whole and read once the kind is known.
Result<void> read_held_content_for(json::Value held, Kind kind, CompanionClientMessage& out) {
  // Replays the stored tree through a Deserializer, so the same reader serves held and direct
  // content.
  return json::read_content_tree(held, [&](Deserializer& d) { return read_content_for(d, kind, out); });
}

Result<Kind> read_type_word(Deserializer& d) {
  auto index = d.read_word(type_words());
  if (!index) return std::unexpected(index.error());
  return static_cast<Kind>(*index);
}

// Adjacently tagged: {"type": word, "payload": content} in either order, or [word, content].
class MessageVisitor final : public json::StructVisitor {
 public:
  explicit MessageVisitor(CompanionClientMessage& out) : out_(out) {}

  // Exactly one of three states holds for the payload: not seen, held because the type is still
  // unknown, or read. With {"payload":null,"type":"ping"} the null is held first, then checked as
  // ping content when "type" arrives.
  Result<void> visit_map(MapAccess& map) override {
    std::optional<Kind> kind;
    std::optional<json::Value> held;
    bool payload_read = false;
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (**key == "type") {
        if (kind) return std::unexpected(json::errors::duplicate_field("type"));
        Result<void> read = map.next_value([&kind](Deserializer& d) -> Result<void> {
          auto word = read_type_word(d);
          if (!word) return std::unexpected(word.error());
          kind = *word;
          return {};
        });
        if (!read) return read;
        if (held) {
          if (auto r = read_held_content_for(std::move(*held), *kind, out_); !r) return r;
          // Moving the value out leaves the optional engaged, so it is cleared; from here
          // payload_read alone marks the payload as seen.
          held.reset();
          payload_read = true;
        }
      } else if (**key == "payload") {
        // Both flags are needed, since an earlier payload may be read already or still waiting for
        // its type.
        if (payload_read || held) return std::unexpected(json::errors::duplicate_field("payload"));
        if (kind) {
          Kind k = *kind;
          if (auto r = map.next_value([&](Deserializer& d) { return read_content_for(d, k, out_); }); !r) return r;
          payload_read = true;
        } else {
          Result<void> read = map.next_value([&held](Deserializer& d) -> Result<void> {
            // Without the type there is no telling which reader applies, so the content is kept
            // whole and its meaning checked later.
            auto content = d.read_content();
            if (!content) return std::unexpected(content.error());
            held = std::move(*content);
            return {};
          });
          if (!read) return read;
        }
      } else {
        // Unknown keys beside "type" and "payload" are passed over, unlike unknown envelope keys,
        // which kEnvelopeShape refuses.
        if (auto r = map.skip_value(); !r) return r;
      }
    }
    // Also reached when a payload was held but no type followed; the held content is then dropped
    // unread.
    if (!kind) return std::unexpected(json::errors::missing_field("type"));
    if (!payload_read) {
      // A missing payload is an error only for a semantic event; {"type":"ping"} is complete.
      if (*kind == Kind::SemanticEvent) return std::unexpected(json::errors::missing_field("payload"));
      // Needed because read_content_for, which otherwise sets the kind, never ran.
      out_.kind = *kind;
    }
    return {};
  }

  // Position replaces the keys here, so the word must come first and the content can't be left
  // out: ["ping",null] is accepted, while ["ping"] fails as length 1.
  Result<void> visit_seq(SeqAccess& seq) override {
    std::optional<Kind> kind;
    auto had = seq.next_element([&kind](Deserializer& d) -> Result<void> {
      auto word = d.read_value();
      if (!word) return std::unexpected(word.error());
      // The element is read as a whole value first, so a number or object in the word's place is
      // reported by its own type.
      if (!word->is_string()) return std::unexpected(json::errors::invalid_type(Unexpected::of(*word), "variant identifier"));
      auto k = kind_of_word(word->as_string());
      if (!k) return std::unexpected(k.error());
      kind = *k;
      return {};
    });
    if (!had) return std::unexpected(had.error());
    if (!*had) return std::unexpected(json::errors::invalid_length(0, kMessageExpecting));
    // The optional is set by now: an absent element and a failed read have both returned above.
    Kind k = *kind;
    auto content = seq.next_element([&](Deserializer& d) { return read_content_for(d, k, out_); });
    if (!content) return std::unexpected(content.error());
    if (!*content) return std::unexpected(json::errors::invalid_length(1, kMessageExpecting));
    return {};
  }

 private:
  CompanionClientMessage& out_;
};

Result<void> read_message(Deserializer& d, CompanionClientMessage& out) {
  MessageVisitor visitor(out);
  return d.read_struct(kMessageExpecting, visitor);
}

// Maps the JSON keys to the envelope's members and refuses any other key. "message" takes a custom
// reader because its form depends on its own type word.
const json::RecordShape<CompanionClientEnvelope, 6> kEnvelopeShape{
    "struct CompanionClientEnvelope", "struct CompanionClientEnvelope with 6 elements", json::UnknownKeys::Refuse,
    {
        json::field<&CompanionClientEnvelope::protocol_version>("protocolVersion"),
        json::field<&CompanionClientEnvelope::extension_id>("extensionId"),
        json::field<&CompanionClientEnvelope::install_token>("installToken"),
        json::field<&CompanionClientEnvelope::session_token>("sessionToken"),
        json::field<&CompanionClientEnvelope::sequence>("sequence"),
        json::field_with<CompanionClientEnvelope>(
            "message", false, [](Deserializer& d, CompanionClientEnvelope& e) { return read_message(d, e.message); }),
    }};

}  // namespace

std::expected<CompanionClientEnvelope, std::string> parse_companion_envelope(std::string_view text) {
  CompanionClientEnvelope envelope;
  // The envelope may be partly filled when a read fails; it is then discarded and only the error
  // text leaves.
  auto read = json::read_text(text, [&envelope](Deserializer& d) { return kEnvelopeShape.read(d, envelope); });
  if (!read) return std::unexpected(read.error().to_string());
  return envelope;
}

}  // namespace larkpin::companion
