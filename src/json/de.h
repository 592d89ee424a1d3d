#pragma once
// Typed reading. A record reader is written once against Deserializer and
// works on three sources, each with its own, fixed behaviour:
//  - text (TextDeserializer): reads straight from JSON text; failures carry
//    the line and column at which they were found;
//  - a value tree in value form (objects sorted, one member per key);
//  - buffered content (objects in text order, repeated keys kept), as tagged
//    records hold their members back before the tag is known.
// The two tree sources differ where the stored formats rely on it: the
// element count named when an array form is too long, whether a variant may
// be named by its position, and whether an empty object stands for "no value"
// inside a word.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "json/error.h"
#include "json/value.h"

namespace larkpin::json {

template <class T>
using Result = std::expected<T, Error>;

class Deserializer;
using ReadFn = larkpin::FunctionRef<Result<void>(Deserializer&)>;

enum class UnsignedKind : std::uint8_t { U16, U32, U64, Usize };

// Entries of an object being read as a record.
class MapAccess {
 public:
  virtual ~MapAccess() = default;
  // The next key, or none at the end of the object. The text stays valid
  // until the next call.
  virtual Result<std::optional<std::string_view>> next_key() = 0;
  // Reads the value of the last key; must be called once after each key.
  virtual Result<void> next_value(ReadFn read) = 0;
  virtual Result<void> skip_value() = 0;
};

// Elements of an array being read.
class SeqAccess {
 public:
  virtual ~SeqAccess() = default;
  // Reads the next element with read; false when the array has ended.
  virtual Result<bool> next_element(ReadFn read) = 0;
};

class StructVisitor {
 public:
  virtual ~StructVisitor() = default;
  virtual Result<void> visit_map(MapAccess& map) = 0;
  virtual Result<void> visit_seq(SeqAccess& seq) = 0;
};

// The variants of a tagged record or the words of an enumeration, in order.
struct Words {
  std::span<const std::string_view> words;
  std::string_view name;  // "enum NativeStepType"
};

// An internally tagged record: which variant, and its other members held
// back as buffered content (an object, or an array for the array form).
struct Tagged {
  std::size_t variant = 0;
  Value rest;
};

class Deserializer {
 public:
  virtual ~Deserializer() = default;
  virtual Result<std::uint64_t> read_unsigned(UnsignedKind kind) = 0;
  virtual Result<double> read_f64() = 0;
  virtual Result<std::string> read_string() = 0;
  virtual Result<bool> read_bool() = 0;
  // Any JSON value, in value form.
  virtual Result<Value> read_value() = 0;
  // Any JSON value as buffered content (text order, repeated keys kept), for
  // a member held back until a later one says how to read it.
  virtual Result<Value> read_content() = 0;
  // For optional fields: true when the value is null (and consumed); false
  // leaves the value to be read.
  virtual Result<bool> read_null() = 0;
  virtual Result<void> skip() = 0;
  // The kind of the value that comes next, which stays to be read, so that a
  // reader can take a member only where it has the kind it looks for and
  // pass over any other unbuilt. Text that starts no value fails as reading
  // it would.
  virtual Result<Value::Kind> peek_kind() = 0;
  // A record in object or array form; expecting names it ("struct NativeStep").
  virtual Result<void> read_struct(std::string_view expecting, StructVisitor& visitor) = 0;
  // A list; each element is read with read.
  virtual Result<void> read_seq(ReadFn read) = 0;
  // A word of an enumeration: its position.
  virtual Result<std::size_t> read_word(const Words& words) = 0;
  // A record tagged by the member `tag` inside its own object.
  virtual Result<Tagged> read_tagged(std::string_view tag, std::string_view expecting, const Words& variants) = 0;
};

// ---- reading records field by field -------------------------------------

enum class UnknownKeys : std::uint8_t { Refuse, Skip };

template <class T>
struct FieldSpec {
  std::string_view key;
  bool optional;
  Result<void> (*read)(Deserializer&, T&);
};

// Primitive readers, chosen by the field's type.
Result<void> read_into(Deserializer& d, std::string& out);
Result<void> read_into(Deserializer& d, std::uint16_t& out);
Result<void> read_into(Deserializer& d, std::uint32_t& out);
Result<void> read_into(Deserializer& d, std::uint64_t& out);
Result<void> read_into(Deserializer& d, double& out);
Result<void> read_into(Deserializer& d, bool& out);
Result<void> read_into(Deserializer& d, Value& out);

template <class T>
Result<void> read_into(Deserializer& d, std::optional<T>& out);
template <class T>
Result<void> read_into(Deserializer& d, std::vector<T>& out);

// Records and enumerations provide `Result<void> read_json(Deserializer&, T&)`
// next to their type; read_into finds it by argument-dependent lookup.
template <class T>
  requires requires(Deserializer& d, T& t) { read_json(d, t); }
Result<void> read_into(Deserializer& d, T& out) {
  return read_json(d, out);
}

// null empties the optional; any other value is read by read_value.
template <class T, class ReadValue>
Result<void> read_optional(Deserializer& d, std::optional<T>& out, ReadValue&& read_value) {
  auto is_null = d.read_null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read_value(d, value); !r) return r;
  out = std::move(value);
  return {};
}

template <class T>
Result<void> read_into(Deserializer& d, std::optional<T>& out) {
  return read_optional(d, out, [](Deserializer& inner, T& value) { return read_into(inner, value); });
}

template <class T>
Result<void> read_into(Deserializer& d, std::vector<T>& out) {
  out.clear();
  return d.read_seq([&out](Deserializer& element) -> Result<void> {
    T value{};
    if (auto r = read_into(element, value); !r) return r;
    out.push_back(std::move(value));
    return {};
  });
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record, class Member>
Member member_type_of(Member Record::*);
template <class Record, class Member>
Record record_type_of(Member Record::*);

// field<&NativeStep::id>("id"): reads the member by its type; a member of
// type std::optional is an optional field.
template <auto MemberPtr>
constexpr auto field(std::string_view key) {
  using Record = decltype(record_type_of(MemberPtr));
  using Member = decltype(member_type_of(MemberPtr));
  return FieldSpec<Record>{key, IsOptional<Member>::value,
                           [](Deserializer& d, Record& record) -> Result<void> { return read_into(d, record.*MemberPtr); }};
}

// A field read by a function of its own (for example a count named "usize").
template <class Record>
constexpr FieldSpec<Record> field_with(std::string_view key, bool optional, Result<void> (*read)(Deserializer&, Record&)) {
  return FieldSpec<Record>{key, optional, read};
}

namespace detail {
template <class T, std::size_t N>
class FieldTableVisitor final : public StructVisitor {
 public:
  FieldTableVisitor(const std::array<FieldSpec<T>, N>& fields, const std::array<std::string_view, N>& keys,
                    std::string_view array_text, UnknownKeys unknown, T& out)
      : fields_(fields), keys_(keys), array_text_(array_text), unknown_(unknown), out_(out) {}

  Result<void> visit_map(MapAccess& map) override {
    std::array<bool, N> seen{};
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      std::size_t index = N;
      for (std::size_t k = 0; k < N; ++k) {
        if (keys_[k] == **key) {
          index = k;
          break;
        }
      }
      if (index == N) {
        if (unknown_ == UnknownKeys::Refuse) return std::unexpected(errors::unknown_field(**key, keys_));
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      if (seen[index]) return std::unexpected(errors::duplicate_field(keys_[index]));
      seen[index] = true;
      const FieldSpec<T>& spec = fields_[index];
      T& out = out_;
      if (auto r = map.next_value([&spec, &out](Deserializer& d) { return spec.read(d, out); }); !r) return r;
    }
    for (std::size_t k = 0; k < N; ++k) {
      if (!seen[k] && !fields_[k].optional) return std::unexpected(errors::missing_field(keys_[k]));
    }
    return {};
  }

  Result<void> visit_seq(SeqAccess& seq) override {
    for (std::size_t k = 0; k < N; ++k) {
      const FieldSpec<T>& spec = fields_[k];
      T& out = out_;
      auto had = seq.next_element([&spec, &out](Deserializer& d) { return spec.read(d, out); });
      if (!had) return std::unexpected(had.error());
      if (!*had) return std::unexpected(errors::invalid_length(k, array_text_));
    }
    return {};
  }

 private:
  const std::array<FieldSpec<T>, N>& fields_;
  const std::array<std::string_view, N>& keys_;
  std::string_view array_text_;
  UnknownKeys unknown_;
  T& out_;
};
}  // namespace detail

// The shape of one record: its name in messages, its fields in declared
// order (also the element order of the array form), and what happens to a
// key that names no field.
template <class T, std::size_t N>
class RecordShape {
 public:
  constexpr RecordShape(std::string_view object_text, std::string_view array_text, UnknownKeys unknown,
                        std::array<FieldSpec<T>, N> fields)
      : object_text_(object_text), array_text_(array_text), unknown_(unknown), fields_(fields) {
    for (std::size_t k = 0; k < N; ++k) keys_[k] = fields_[k].key;
  }

  Result<void> read(Deserializer& d, T& out) const {
    detail::FieldTableVisitor<T, N> visitor(fields_, keys_, array_text_, unknown_, out);
    return d.read_struct(object_text_, visitor);
  }

  std::string_view object_text() const { return object_text_; }
  const std::array<std::string_view, N>& keys() const { return keys_; }

 private:
  std::string_view object_text_;
  std::string_view array_text_;
  UnknownKeys unknown_;
  std::array<FieldSpec<T>, N> fields_;
  std::array<std::string_view, N> keys_{};
};

// ---- entry points ----------------------------------------------------------

// Parses one JSON value from text (value form). Only space, tab, LF and CR
// may follow it; nesting stops at 128 levels.
Result<Value> parse_value(std::string_view text);

// Reads a typed record straight from text: read_fn(Deserializer&), then only
// whitespace may follow.
Result<void> read_text(std::string_view text, ReadFn read_fn);

// Reads a typed record from a value tree in value form.
Result<void> read_value_tree(Value& value, ReadFn read_fn);
// The same from buffered content.
Result<void> read_content_tree(Value& content, ReadFn read_fn);

namespace detail {
// A record of type T read by read(ReadFn), each call from a fresh record.
template <class T, class Read>
Result<T> read_record(Read&& read) {
  T out{};
  auto r = read([&out](Deserializer& d) {
    out = T{};
    return read_into(d, out);
  });
  if (!r) return std::unexpected(r.error());
  return out;
}
}  // namespace detail

template <class T>
Result<T> from_text(std::string_view text) {
  return detail::read_record<T>([text](ReadFn read) { return read_text(text, read); });
}

template <class T>
Result<T> from_value(Value value) {
  return detail::read_record<T>([&value](ReadFn read) { return read_value_tree(value, read); });
}

template <class T>
Result<T> from_content(Value content) {
  return detail::read_record<T>([&content](ReadFn read) { return read_content_tree(content, read); });
}

}  // namespace larkpin::json
