#pragma once
// Reads JSON text: the one place that knows its words, numbers, strings,
// structure and syntax failures. What the text becomes is up to the reader's
// caller: a value tree, the value form's text or nothing at all (walk with a
// builder, text_walk.h), or a typed record (the Deserializer calls).
//
// Where a failure is found decides its position: syntax failures name the
// byte at which they are seen; a record's own refusals (unknown, missing,
// duplicate fields, lengths) are placed where the reader stands once the
// record's brackets are done.
//
// A value that is skipped rather than read is walked in its own, laxer way,
// as stored files and peers have always been answered: inside it raw bytes
// that are not UTF-8, lone surrogate escapes and numbers out of range pass,
// and some failures are worded and placed as only skipping does.
//
// The reader can instead answer as the value-tree reader would, so that a
// record is read without the tree: no positions, the tree's rules for array
// lengths and words, skipped values held to the strict rules, and a repeated
// key refused (the tree would have kept only the later one), for the caller
// to read the value form instead.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "json/de.h"

namespace larkpin::json::internal {

class TextSeqAccess;
class TextMapAccess;

enum class TextRules : std::uint8_t { Text, ValueTree };

// How a value is walked: read, or skipped with skipping's own answers.
enum class Walk : std::uint8_t { Strict, Skipping };

class TextDeserializer final : public Deserializer {
 public:
  explicit TextDeserializer(std::string_view text, TextRules rules = TextRules::Text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), rules_(rules) {}

  // Only whitespace may follow the value.
  Result<void> end();
  // A generic value; sorted: value form, else buffered content.
  Result<Value> parse_any(bool sorted);
  // One value, fed to out (text_walk.h).
  template <class Builder>
  Result<void> walk(Builder& out, Walk mode);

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
  // At '-' or a digit. Skipping checks the form only.
  Result<Number> scan_number(Walk mode);
  Result<Number> scan_fraction(Walk mode, std::size_t start);
  Result<Number> scan_exponent(Walk mode, std::size_t start);
  Result<Number> float_from_text(std::size_t start);
  Result<Number> read_number() { return scan_number(Walk::Strict); }
  // After the opening quote; the text lives in the input or in scratch_.
  // Skipping keeps nothing and checks no UTF-8.
  Result<std::string_view> scan_str(Walk mode);
  Result<std::string_view> parse_str() { return scan_str(Walk::Strict); }
  Result<void> scan_escape(Walk mode);
  Result<void> parse_unicode_escape();
  Result<std::uint16_t> decode_hex_escape();
  // Steps to the next entry of the open array or object that close ends:
  // false at the close, else true at the element or past the key's quote.
  Result<bool> next_entry(int close, bool& first, Walk mode);
  // Reads the array or object at the reader with entries, then its close:
  // the nesting limit, and which of two failures is told.
  template <class Entries>
  Result<void> in_brackets(int open, Entries&& entries);
  // A skipped value: laxly over text, strictly where the tree's rules hold.
  Result<void> skip_value();
  Result<void> parse_object_colon();
  // The close of an array (']') or object ('}') whose entries are done.
  Result<void> end_brackets(int close);
  Error peek_invalid_type(std::string_view expected);
  // At the first byte of a value that must begin with one of firsts, or the
  // failure of the value found there.
  Result<void> expect_value(std::string_view firsts, std::string_view expected);
  Result<void> enter();
  void leave() { ++remaining_depth_; }
  Result<std::size_t> read_identifier(const Words& words);
  Result<void> read_unit();
  Result<std::size_t> read_word_as_tree(const Words& words);
  Result<void> refuse_unread_elements(TextSeqAccess& seq);
  // The key as the tree's rules hold it: one per object.
  Result<void> keep_key(std::size_t first_of_object, bool& ascending, std::string_view key);

  const unsigned char* p_;
  std::size_t n_;
  TextRules rules_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;
  std::string scratch_;
  // Keys of the objects open under the tree's rules, and the unescaped
  // copies of those not found in the text as they are.
  std::vector<std::string_view> keys_;
  std::deque<std::string> key_copies_;
};

}  // namespace larkpin::json::internal
