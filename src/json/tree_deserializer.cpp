// Typed reading from a parsed tree, in value form or as buffered content.
// Failures carry no position: the text is gone by the time a tree is read.

#include <string>

#include "json/de.h"
#include "json/internal/primitives.h"
#include "json/internal/text_deserializer.h"

namespace larkpin::json {

namespace {

// The modes differ in four places: Content sorts when a plain value is asked for, words its
// leftover-elements error by how many were read, takes {} as well as null as a word's payload, and
// lets a tag have the one-key map form. The access classes pass the mode on to each child.
enum class TreeMode { ValueForm, Content };

// Reads typed values out of a finished tree, which it borrows and uses up: strings, members and
// whole values are moved out, so the tree must outlive the reader and can't be counted on
// afterwards. A reader stands on one node and has no cursor; TreeMapAccess and TreeSeqAccess step
// through the children and make a new reader for each.
class TreeDeserializer final : public Deserializer {
 public:
  TreeDeserializer(Value& value, TreeMode mode) : v_(value), mode_(mode) {}

  Result<std::uint64_t> read_unsigned(UnsignedKind kind) override {
    if (!v_.is_number()) return std::unexpected(errors::invalid_type(Unexpected::of(v_), internal::unsigned_name(kind)));
    return internal::unsigned_from_number(v_.as_number(), kind);
  }

  Result<double> read_f64() override {
    if (!v_.is_number()) return std::unexpected(errors::invalid_type(Unexpected::of(v_), "f64"));
    return v_.as_number().as_f64();
  }

  Result<std::string> read_string() override {
    if (!v_.is_string()) return std::unexpected(errors::invalid_type(Unexpected::of(v_), "a string"));
    return std::move(v_.as_string());
  }

  Result<bool> read_bool() override {
    if (!v_.is_bool()) return std::unexpected(errors::invalid_type(Unexpected::of(v_), "a boolean"));
    return v_.as_bool();
  }

  Result<Value> read_value() override {
    if (mode_ == TreeMode::ValueForm) return std::move(v_);
    return to_sorted(std::move(v_));
  }

  // A tree in value form has no text order left to keep.
  Result<Value> read_content() override { return std::move(v_); }

  Result<bool> read_null() override { return v_.is_null(); }

  // Each child has its own reader, so passing over a node means leaving it alone.
  Result<void> skip() override { return {}; }

  Result<Value::Kind> peek_kind() override { return v_.kind(); }

  Result<void> read_struct(std::string_view expecting, StructVisitor& visitor) override;
  Result<void> read_seq(ReadFn read) override;
  Result<std::size_t> read_word(const Words& words) override;
  Result<Tagged> read_tagged(std::string_view tag, std::string_view expecting, const Words& variants) override;

 private:
  // Catches a visitor that stopped before the end of an array: three elements with two read gives
  // an invalid length of 3. Only the wording depends on the mode.
  Result<void> check_consumed(std::size_t length, std::size_t consumed) const {
    if (consumed == length) return {};
    if (mode_ == TreeMode::ValueForm) return std::unexpected(errors::invalid_length(length, "fewer elements in array"));
    return std::unexpected(errors::invalid_length(length, errors::elements_in_sequence(consumed)));
  }
  Result<std::size_t> word_of(const Value& value, const Words& words) const;
  Result<std::size_t> tag_of(const Value& value, const Words& words) const;

  Value& v_;
  TreeMode mode_;
};

// Walks the members in their stored order. next_value() reads the member whose key next_key() gave
// last, so it may be called only after next_key() has returned a key.
class TreeMapAccess final : public MapAccess {
 public:
  TreeMapAccess(Object& members, TreeMode mode) : members_(members), mode_(mode) {}

  Result<std::optional<std::string_view>> next_key() override {
    if (next_ >= members_.size()) return std::optional<std::string_view>();
    current_ = next_++;
    return std::optional<std::string_view>(members_[current_].first);
  }

  Result<void> next_value(ReadFn read) override {
    TreeDeserializer member(members_[current_].second, mode_);
    return read(member);
  }

  Result<void> skip_value() override { return {}; }

 private:
  Object& members_;
  TreeMode mode_;
  std::size_t next_ = 0;
  std::size_t current_ = 0;
};

class TreeSeqAccess final : public SeqAccess {
 public:
  TreeSeqAccess(Array& elements, TreeMode mode) : elements_(elements), mode_(mode) {}

  Result<bool> next_element(ReadFn read) override {
    if (next_ >= elements_.size()) return false;
    // The index moves on before the read, so an element counts as consumed even when reading it
    // fails.
    TreeDeserializer element(elements_[next_++], mode_);
    if (auto r = read(element); !r) return std::unexpected(r.error());
    return true;
  }

  std::size_t consumed() const { return next_; }

 private:
  Array& elements_;
  TreeMode mode_;
  std::size_t next_ = 0;
};

Result<void> TreeDeserializer::read_struct(std::string_view expecting, StructVisitor& visitor) {
  if (v_.is_object()) {
    TreeMapAccess map(v_.as_object(), mode_);
    return visitor.visit_map(map);
  }
  if (v_.is_array()) {
    TreeSeqAccess seq(v_.as_array(), mode_);
    // The visitor's own error comes first; the length is compared only after a successful visit.
    // Unread members in the object form above aren't checked here.
    if (auto r = visitor.visit_seq(seq); !r) return r;
    return check_consumed(v_.as_array().size(), seq.consumed());
  }
  return std::unexpected(errors::invalid_type(Unexpected::of(v_), expecting));
}

Result<void> TreeDeserializer::read_seq(ReadFn read) {
  if (!v_.is_array()) return std::unexpected(errors::invalid_type(Unexpected::of(v_), "a sequence"));
  TreeSeqAccess seq(v_.as_array(), mode_);
  while (true) {
    auto had = seq.next_element(read);
    if (!had) return std::unexpected(had.error());
    if (!*had) break;
  }
  return check_consumed(v_.as_array().size(), seq.consumed());
}

Result<std::size_t> TreeDeserializer::read_word(const Words& words) { return word_of(v_, words); }

// Takes "word" or {"word": null} and gives the word's index in words. The size test comes before
// members[0] is touched, so an empty map gives an error like a map with two keys.
Result<std::size_t> TreeDeserializer::word_of(const Value& value, const Words& words) const {
  if (value.is_string()) return internal::match_word(value.as_string(), words);
  if (!value.is_object()) return std::unexpected(errors::invalid_type(Unexpected::of(value), "string or map"));
  const Object& members = value.as_object();
  if (members.size() != 1) return std::unexpected(errors::invalid_value(Unexpected::map(), "map with a single key"));
  // The name is matched before the payload is looked at, so an unknown word is what gets reported
  // when both are wrong.
  auto index = internal::match_word(members[0].first, words);
  if (!index) return index;
  const Value& payload = members[0].second;
  // A word carries no value; buffered content also takes {} for "nothing".
  bool is_unit = payload.is_null() ||
                 (mode_ == TreeMode::Content && payload.is_object() && payload.as_object().empty());
  if (!is_unit) return std::unexpected(errors::invalid_type(Unexpected::of(payload), "unit"));
  return index;
}

// In buffered content (a source inside a journal line) the tag is a word
// like any other: a string, or a one-key map whose value is null or {}; a
// number is no word. A value tree holds the tag as a string only, as the
// text it was parsed from does.
Result<std::size_t> TreeDeserializer::tag_of(const Value& value, const Words& words) const {
  if (mode_ == TreeMode::Content) return word_of(value, words);
  if (value.is_string()) return internal::match_word(value.as_string(), words);
  return std::unexpected(errors::invalid_type(Unexpected::of(value), "variant identifier"));
}

// Takes the tag out and moves everything else to rest in the order the tree holds it:
// {"a":1,"kind":"x"} read for "kind" gives the index of "x" and {"a":1}. Members move as they are
// passed, so a failure further on leaves the tree partly emptied.
Result<Tagged> TreeDeserializer::read_tagged(std::string_view tag, std::string_view expecting, const Words& variants) {
  Tagged tagged;
  if (v_.is_object()) {
    std::optional<std::size_t> variant;
    tagged.rest = Value::empty_object();
    for (Member& member : v_.as_object()) {
      if (member.first == tag) {
        if (variant) return std::unexpected(errors::duplicate_field(tag));
        auto index = tag_of(member.second, variants);
        if (!index) return std::unexpected(index.error());
        variant = *index;
        continue;
      }
      tagged.rest.as_object().push_back(std::move(member));
    }
    if (!variant) return std::unexpected(errors::missing_field(tag));
    tagged.variant = *variant;
    return tagged;
  }
  if (v_.is_array()) {
    Array& elements = v_.as_array();
    // The tag is the first element, so an empty array counts as a missing tag; the test also
    // guards elements[0] below.
    if (elements.empty()) return std::unexpected(errors::missing_field(tag));
    auto index = tag_of(elements[0], variants);
    if (!index) return std::unexpected(index.error());
    tagged.variant = *index;
    tagged.rest = Value::empty_array();
    for (std::size_t k = 1; k < elements.size(); ++k) tagged.rest.as_array().push_back(std::move(elements[k]));
    return tagged;
  }
  return std::unexpected(errors::invalid_type(Unexpected::of(v_), expecting));
}

}  // namespace

// The read may move strings and whole values out of value, so it shouldn't be read again, even
// after a failure.
Result<void> read_value_tree(Value& value, ReadFn read_fn) {
  TreeDeserializer de(value, TreeMode::ValueForm);
  return read_fn(de);
}

Result<void> read_content_tree(Value& content, ReadFn read_fn) {
  TreeDeserializer de(content, TreeMode::Content);
  return read_fn(de);
}

Result<Value> parse_value(std::string_view text) {
  internal::TextDeserializer de(text);
  auto value = de.parse_any(true);
  if (!value) return value;
  // Refuses anything but blanks after the value, so "1 2" fails although the 1 was read.
  if (auto r = de.end(); !r) return std::unexpected(r.error());
  return value;
}

// end() runs only once read_fn has succeeded. If it then finds more text, the call fails even
// though read_fn may already have stored its result.
Result<void> read_text(std::string_view text, ReadFn read_fn) {
  internal::TextDeserializer de(text);
  if (auto r = read_fn(de); !r) return r;
  return de.end();
}

// As in the other overloads, out keeps its old value when the read fails.
Result<void> read_into(Deserializer& d, std::string& out) {
  auto v = d.read_string();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

static Result<void> read_unsigned_into(Deserializer& d, UnsignedKind kind, std::uint64_t& out) {
  auto v = d.read_unsigned(kind);
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

Result<void> read_into(Deserializer& d, std::uint16_t& out) {
  std::uint64_t v = 0;
  if (auto r = read_unsigned_into(d, UnsignedKind::U16, v); !r) return r;
  // The cast relies on the U16 kind to have limited the range: 65536 has to fail in read_unsigned,
  // or it would become 0 here.
  out = static_cast<std::uint16_t>(v);
  return {};
}

Result<void> read_into(Deserializer& d, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (auto r = read_unsigned_into(d, UnsignedKind::U32, v); !r) return r;
  out = static_cast<std::uint32_t>(v);
  return {};
}

Result<void> read_into(Deserializer& d, std::uint64_t& out) { return read_unsigned_into(d, UnsignedKind::U64, out); }

Result<void> read_into(Deserializer& d, double& out) {
  auto v = d.read_f64();
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

Result<void> read_into(Deserializer& d, bool& out) {
  auto v = d.read_bool();
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

Result<void> read_into(Deserializer& d, Value& out) {
  // Gives members in key order; a caller that needs the order of the source has to use
  // read_content().
  auto v = d.read_value();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

}  // namespace larkpin::json
