#pragma once
// Reads typed records and values straight from JSON text. Where a failure is
// found decides its position: syntax failures name the byte at which they are
// seen; a record's own refusals (unknown, missing, duplicate fields, lengths)
// are placed where the reader stands once the record's brackets are done.
//
// Over text in value form (what write_value_form makes: compact, members in
// ascending key order, one per key) the reader can instead answer as the
// value-tree reader would, so that a record is read without the tree: no
// positions, and the tree's rules for array lengths and words.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/de.h"

namespace larkpin::json::internal {

class TextSeqAccess;

enum class TextRules : std::uint8_t { Text, ValueTree };

class TextDeserializer final : public Deserializer {
 public:
  explicit TextDeserializer(std::string_view text, TextRules rules = TextRules::Text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), rules_(rules) {}

  // Only whitespace may follow the value.
  Result<void> end();
  // A generic value; sorted: value form, else buffered content.
  Result<Value> parse_any(bool sorted);
  // The same value appended to out as the compact text of its value form,
  // with the same failures, holding back only the members of open objects.
  Result<void> write_value_form(std::string& out);

  Result<std::uint64_t> read_unsigned(UnsignedKind kind) override;
  Result<double> read_f64() override;
  Result<std::string> read_string() override;
  Result<bool> read_bool() override;
  Result<Value> read_value() override;
  Result<Value> read_content() override;
  Result<bool> read_null() override;
  Result<void> skip() override;
  Result<Value::Kind> peek_kind() override;
  Result<void> read_struct(std::string_view expecting, StructVisitor& visitor) override;
  Result<void> read_seq(ReadFn read) override;
  Result<std::size_t> read_word(const Words& words) override;
  Result<Tagged> read_tagged(std::string_view tag, std::string_view expecting, const Words& variants) override;

 private:
  friend class TextMapAccess;
  friend class TextSeqAccess;

  int peek() const { return i_ < n_ ? p_[i_] : -1; }
  unsigned char peek_or_null() const { return i_ < n_ ? p_[i_] : 0; }
  void eat() { ++i_; }
  int next_char() { return i_ < n_ ? p_[i_++] : -1; }

  Error error_at(std::size_t index, std::string message) const;
  Error error(SyntaxCode code) const;
  Error peek_error(SyntaxCode code) const;
  Error fix(Error e) const;

  int parse_whitespace();
  Result<void> parse_ident(std::string_view rest);
  Result<Number> parse_integer(bool positive, std::size_t start);
  Result<Number> parse_number_tail(bool positive, std::uint64_t significand, std::size_t start);
  Result<Number> parse_long_integer(std::size_t start);
  Result<Number> parse_decimal(std::size_t start);
  Result<Number> parse_exponent(std::size_t start);
  Result<Number> float_from_text(std::size_t start);
  // After the opening quote; the text lives in the input or in scratch_.
  Result<std::string_view> parse_str();
  Result<void> parse_escape();
  Result<void> parse_unicode_escape();
  Result<std::uint16_t> decode_hex_escape();
  Result<void> ignore_str();
  Result<void> ignore_escape();
  Result<void> ignore_value();
  Result<void> ignore_integer();
  Result<void> ignore_decimal();
  Result<void> ignore_exponent();
  Result<void> parse_object_colon();
  Result<void> end_seq();
  Result<void> end_map();
  Error peek_invalid_type(std::string_view expected);
  Result<void> enter();
  void leave() { ++remaining_depth_; }
  Result<Number> read_number();
  Result<std::size_t> read_identifier(const Words& words);
  Result<void> read_unit();
  Result<std::size_t> read_word_as_tree(const Words& words);
  Result<void> refuse_unread_elements(TextSeqAccess& seq);
  Result<void> write_object_value_form(std::string& out);

  const unsigned char* p_;
  std::size_t n_;
  TextRules rules_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;
  std::string scratch_;
};

}  // namespace larkpin::json::internal
