#pragma once
// The generic JSON value tree. Objects keep their members in a vector: the
// value form (parse_value, ValueBuilder) keeps them in ascending byte order of
// the keys with one member per key, while buffered content read for tagged
// records keeps the order of the text with every member, repeated keys
// included. Which of the two a tree is decides how typed readers treat it.

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace larkpin::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// A JSON number as read: an integer that fits stays an integer, everything
// else (a fraction, an exponent, a too-large integer, "-0") is a float.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number from_unsigned(std::uint64_t v) { return Number{Kind::Unsigned, v, 0, 0}; }
  static Number from_signed(std::int64_t v) {
    return v >= 0 ? from_unsigned(static_cast<std::uint64_t>(v)) : Number{Kind::Signed, 0, v, 0};
  }
  static Number from_float(double v) { return Number{Kind::Float, 0, 0, v}; }
  double as_f64() const;
  bool operator==(const Number& other) const;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Number n) : data_(n) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I v) : data_(std::is_signed_v<I> ? Number::from_signed(static_cast<std::int64_t>(v))
                                          : Number::from_unsigned(static_cast<std::uint64_t>(v))) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  static Value unsigned_integer(std::uint64_t v) { return Value(Number::from_unsigned(v)); }
  static Value signed_integer(std::int64_t v) { return Value(Number::from_signed(v)); }
  static Value f64(double v);  // non-finite becomes null
  static Value empty_object() { return Value(Object{}); }
  static Value empty_array() { return Value(Array{}); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Member lookup in an object in value form, by binary search; null when
  // absent or not an object. Buffered content is read through a typed reader.
  const Value* find(std::string_view key) const;
  // Inserts one member into an object kept in ascending byte order of its
  // keys; a key already present has its value replaced. For a handful of
  // members built by hand: a whole object is collected, then sort_members.
  void insert_sorted(std::string key, Value value);

  bool operator==(const Value& other) const = default;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

// Puts the members of one object in value form: ascending byte order of the
// keys, one member per key, the later of two equal keys kept. One stable
// sort, so reading an object costs n log n however its keys are ordered.
void sort_members(Object& members);

// Turns buffered content into the value form: objects sorted by key, a
// repeated key keeping its last value, at every depth.
Value to_sorted(Value content);

}  // namespace larkpin::json
