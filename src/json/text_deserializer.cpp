/*
 * Reads JSON text straight into typed values with one cursor, i_, over the n_ bytes at p_, and
 * gives failures a line and column. Scanners take numbers, strings and words; structure helpers
 * handle commas, colons and brackets; the typed reads on top look at the first byte, run a scanner
 * and convert its result. Walk::Strict keeps values, while Walk::Skipping mostly checks form. When
 * rules_ is ValueTree, errors carry no position, skipped values are checked in full and buffered
 * members are sorted. Escaped strings are built in scratch_, which the next strict string
 * overwrites.
 */
#include "json/internal/text_deserializer.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "json/internal/primitives.h"
#include "json/internal/text_access.h"
#include "json/internal/text_walk.h"
#include "json/internal/utf8.h"

namespace larkpin::json::internal {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first byte's high bits tell the length, and each later byte carries six bits. For U+00E9,
// 0xE9 >> 6 is 3, giving 0xC3, and the low six bits are 0x29, giving 0xA9. Surrogates aren't
// refused here; parse_unicode_escape keeps them out.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decimal text to double, correctly rounded; an overflow gives infinity and
// an underflow zero, as the number rules want.
double decimal_to_double(std::string_view text) {
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc()) return value;
  // from_chars leaves value untouched when the result is out of range, so it can't tell too large
  // from too small; strtod_l can. The "C" locale, made once, keeps the decimal point a dot
  // whatever the process locale is, and the copy supplies the terminating null that a view lacks.
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

// ---- positions and failures -------------------------------------------------

Error TextDeserializer::error_at(std::size_t index, std::string message) const {
  // The tree reader has no text to point into.
  if (rules_ == TextRules::ValueTree) return errors::custom(std::move(message));
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (p_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return Error{std::move(message), line, index - start_of_line};
}

// For a byte already taken: the column is that of the last byte consumed.
Error TextDeserializer::error(SyntaxCode code) const { return error_at(i_, std::string(syntax_message(code))); }

// For a byte looked at but not eaten, so it points one further on. The cap at n_ covers the end of
// the text, where there is no such byte.
Error TextDeserializer::peek_error(SyntaxCode code) const {
  return error_at(std::min(n_, i_ + 1), std::string(syntax_message(code)));
}

// Places an error made without a position, such as a wrong type, at the cursor. One that has a
// position keeps it, so an inner failure isn't moved to the outer value.
Error TextDeserializer::fix(Error e) const {
  if (e.has_position()) return e;
  return error_at(i_, std::move(e.message));
}

// Fails on the level that brings the budget to zero: with 3 left, two nested brackets pass and the
// third is refused. A successful enter() needs its leave(), or siblings would use up the budget as
// if they were nested.
Result<void> TextDeserializer::enter() {
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(SyntaxCode::RecursionLimitExceeded));
  return {};
}

// ---- scanning -------------------------------------------------------------

int TextDeserializer::parse_whitespace() {
  while (i_ < n_) {
    unsigned char c = p_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++i_;
  }
  return -1;
}

// Matches the tail of a word whose first letter the caller has eaten. It doesn't look beyond the
// tail: in "nullx" the x is left for the next structural check or end() to refuse.
Result<void> TextDeserializer::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_char();
    if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(error(SyntaxCode::ExpectedSomeIdent));
  }
  return {};
}

// Skipping checks only the form of a number: its value, and whether it is in
// range, are left to a read.
Result<Number> TextDeserializer::scan_number(Walk mode) {
  // Kept so that a fraction, an exponent or an integer too large for 64 bits can be converted from
  // its whole text, sign included.
  const std::size_t start = i_;
  const bool positive = peek() != '-';
  if (!positive) eat();
  int c = next_char();
  if (c < 0) {
    if (mode == Walk::Skipping) return std::unexpected(error(SyntaxCode::InvalidNumber));
    return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
  }
  std::uint64_t significand = 0;
  bool fits = true;
  if (c == '0') {
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (true) {
      unsigned char d = peek_or_null();
      if (!is_digit(d)) break;
      eat();
      std::uint64_t digit = d - '0';
      // Tests before multiplying whether the digit still fits. After 1844674407370955161, a 5
      // gives a limit of 1844674407370955161 and fits; a 6 gives 1844674407370955160 and doesn't.
      // The loop still eats the remaining digits, because float_from_text needs the full text; the
      // wrapped significand is then never used.
      if (fits && significand > (UINT64_MAX - digit) / 10) fits = false;
      significand = significand * 10 + digit;
    }
  } else {
    return std::unexpected(error(SyntaxCode::InvalidNumber));
  }
  unsigned char next = peek_or_null();
  if (next == '.') return scan_fraction(mode, start);
  if (next == 'e' || next == 'E') return scan_exponent(mode, start);
  if (mode == Walk::Skipping) return Number{};
  if (!fits) return float_from_text(start);
  if (positive) return Number::from_unsigned(significand);
  // Negates in unsigned arithmetic, which wraps instead of overflowing. 9223372036854775808
  // becomes the smallest int64 and stays an integer, while 9223372036854775809 wraps to the
  // positive 9223372036854775807 and so shows itself as out of range. Zero stays zero and becomes
  // the float -0.0, which keeps the sign.
  std::int64_t negated = static_cast<std::int64_t>(0 - significand);
  // "-0" and integers below the signed range are floats.
  if (negated >= 0) return Number::from_float(-static_cast<double>(significand));
  return Number::from_signed(negated);
}

Result<Number> TextDeserializer::scan_fraction(Walk mode, std::size_t start) {
  eat();
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat();
    any_digit = true;
  }
  if (!any_digit) {
    // A strict read tells "1." at the end of the text, an early end, from "1.x", a bad number.
    // Skipping reports both as a bad number.
    if (peek() >= 0 || mode == Walk::Skipping) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
    return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  }
  unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return scan_exponent(mode, start);
  if (mode == Walk::Skipping) return Number{};
  return float_from_text(start);
}

Result<Number> TextDeserializer::scan_exponent(Walk mode, std::size_t start) {
  eat();
  unsigned char sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  int c = next_char();
  if (c < 0 && mode == Walk::Strict) return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
  if (!is_digit(c)) return std::unexpected(error(SyntaxCode::InvalidNumber));
  while (is_digit(peek_or_null())) eat();
  if (mode == Walk::Skipping) return Number{};
  return float_from_text(start);
}

Result<Number> TextDeserializer::float_from_text(std::size_t start) {
  // Relies on i_ standing just past the number's last character. Only overflow is refused, as for
  // 1e400; a value too small to hold becomes zero and passes.
  std::string_view text(reinterpret_cast<const char*>(p_ + start), i_ - start);
  double value = decimal_to_double(text);
  if (std::isinf(value)) return std::unexpected(error(SyntaxCode::NumberOutOfRange));
  return Number::from_float(value);
}

Result<std::uint16_t> TextDeserializer::decode_hex_escape() {
  if (i_ + 4 > n_) {
    i_ = n_;
    return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  }
  int value = 0;
  // A bad digit only clears this flag; all four bytes are eaten before the failure is raised, so
  // its column is that of the fourth. For 00e9 the value runs 0, 0, 14, then 14 * 16 + 9 = 233.
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(p_[i_ + k]);
    if (h < 0) valid = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!valid) return std::unexpected(error(SyntaxCode::InvalidEscape));
  return static_cast<std::uint16_t>(value);
}

Result<void> TextDeserializer::parse_unicode_escape() {
  auto first = decode_hex_escape();
  if (!first) return std::unexpected(first.error());
  std::uint16_t n = *first;
  if (n >= 0xDC00 && n <= 0xDFFF) return std::unexpected(error(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch_, n);
    return {};
  }
  int c = peek();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  if (c != '\\') {
    eat();
    return std::unexpected(error(SyntaxCode::UnexpectedEndOfHexEscape));
  }
  eat();
  c = peek();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  if (c != 'u') {
    eat();
    return std::unexpected(error(SyntaxCode::UnexpectedEndOfHexEscape));
  }
  eat();
  auto second = decode_hex_escape();
  if (!second) return std::unexpected(second.error());
  std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  push_utf8(scratch_, cp);
  return {};
}

Result<void> TextDeserializer::scan_escape(Walk mode) {
  int c = next_char();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  char kept;
  switch (c) {
    case '"': kept = '"'; break;
    case '\\': kept = '\\'; break;
    case '/': kept = '/'; break;
    case 'b': kept = '\b'; break;
    case 'f': kept = '\f'; break;
    case 'n': kept = '\n'; break;
    case 'r': kept = '\r'; break;
    case 't': kept = '\t'; break;
    case 'u': {
      // Skipping asks only for four hex digits, so a lone surrogate passes there but fails in a
      // strict read.
      if (mode == Walk::Strict) return parse_unicode_escape();
      auto skipped = decode_hex_escape();
      if (!skipped) return std::unexpected(skipped.error());
      return {};
    }
    default: return std::unexpected(error(SyntaxCode::InvalidEscape));
  }
  if (mode == Walk::Strict) scratch_ += kept;
  return {};
}

// Starts after the opening quote and, on success, ends past the closing one. Without escapes a
// strict read returns a view into the input; with escapes the view is of scratch_ and holds only
// until the next strict string. In Skipping the view covers just the run after the last escape, so
// it isn't the string's text.
Result<std::string_view> TextDeserializer::scan_str(Walk mode) {
  const bool keep = mode == Walk::Strict;
  if (keep) scratch_.clear();
  bool copied = false;
  std::size_t start = i_;
  while (true) {
    while (i_ < n_ && p_[i_] != '"' && p_[i_] != '\\' && p_[i_] >= 0x20) ++i_;
    if (i_ == n_) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
    unsigned char c = p_[i_];
    if (c == '"') {
      std::string_view text;
      // The run since the last escape is still only in the input. For a\nb, scratch_ holds the a
      // and the newline by now, and this adds the b.
      if (copied) {
        scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
        text = scratch_;
      } else {
        text = std::string_view(reinterpret_cast<const char*>(p_ + start), i_ - start);
      }
      ++i_;
      // Checked once over the whole string, escapes decoded, after the closing quote is eaten. A
      // bad byte is therefore reported at the end of the string, not where it stands.
      if (keep && !is_valid_utf8(text)) return std::unexpected(error(SyntaxCode::InvalidUnicodeCodePoint));
      return text;
    }
    if (c == '\\') {
      if (keep) scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
      copied = keep;
      ++i_;
      if (auto r = scan_escape(mode); !r) return std::unexpected(r.error());
      start = i_;
      continue;
    }
    // Skipping has always placed this failure at the character itself.
    if (keep) ++i_;
    return std::unexpected(error(SyntaxCode::ControlCharacterWhileParsingString));
  }
}

// ---- structure ---------------------------------------------------------------

Result<bool> TextDeserializer::next_entry(int close, bool& first, Walk mode) {
  // Returns false with the closing bracket still unread, or true with the cursor on the element.
  // For an object the key's opening quote has been eaten as well, so the key's text comes next.
  // The caller starts first as true; the first entry clears it, and from then on a comma is
  // required, so the 2 in [1 2] is refused.
  const bool object = close == '}';
  const bool skipping = mode == Walk::Skipping;
  int c = parse_whitespace();
  if (c == close) return false;
  if (c == ',' && !first) {
    eat();
    c = parse_whitespace();
    // Skipping wants a value or a key after a comma, a close included.
    if (!skipping && c == close) return std::unexpected(peek_error(SyntaxCode::TrailingComma));
  } else if (c >= 0) {
    if (!first)
      return std::unexpected(
          peek_error(object ? SyntaxCode::ExpectedObjectCommaOrEnd : SyntaxCode::ExpectedListCommaOrEnd));
    first = false;
  } else if (skipping && !object && first) {
    return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  } else {
    return std::unexpected(peek_error(object ? SyntaxCode::EofWhileParsingObject : SyntaxCode::EofWhileParsingList));
  }
  if (c < 0) {
    return std::unexpected(
        peek_error(skipping && object ? SyntaxCode::EofWhileParsingObject : SyntaxCode::EofWhileParsingValue));
  }
  if (!object) return true;
  if (c != '"') return std::unexpected(peek_error(SyntaxCode::KeyMustBeAString));
  eat();
  return true;
}

// The value of a key a record skips, and a value skipped on purpose.
Result<void> TextDeserializer::skip_value() {
  // Under ValueTree rules the skipped value is walked as strictly as a kept one, so 1e400 under an
  // ignored key fails there; otherwise only its form counts.
  NoBuilder nothing;
  return walk(nothing, rules_ == TextRules::ValueTree ? Walk::Strict : Walk::Skipping);
}

Result<void> TextDeserializer::parse_object_colon() {
  int c = parse_whitespace();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
  return std::unexpected(peek_error(SyntaxCode::ExpectedColon));
}

// Expects the close after the contents have been read, which may be less than the text holds. In a
// list it looks past a comma to tell [1,] from [1,2] read by something that wanted one element:
// the first is a trailing comma, the second trailing characters.
Result<void> TextDeserializer::end_brackets(int close) {
  int c = parse_whitespace();
  if (c == close) {
    eat();
    return {};
  }
  const bool list = close == ']';
  if (c == ',') {
    if (!list) return std::unexpected(peek_error(SyntaxCode::TrailingComma));
    eat();
    if (parse_whitespace() == ']') return std::unexpected(peek_error(SyntaxCode::TrailingComma));
    return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  }
  if (c < 0) return std::unexpected(peek_error(list ? SyntaxCode::EofWhileParsingList : SyntaxCode::EofWhileParsingObject));
  return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
}

Result<void> TextDeserializer::end() {
  if (parse_whitespace() >= 0) return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  return {};
}

// Needs blanks skipped beforehand. A scalar is read in full, to put its value into the message and
// because a broken one, such as trux, has to be reported as a syntax error instead. Arrays and
// objects are named by kind and not entered. Since the cursor may have moved, the caller can only
// fail afterwards.
Error TextDeserializer::peek_invalid_type(std::string_view expected) {
  Error err;
  switch (peek_or_null()) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r.error();
      err = errors::invalid_type(Unexpected::null(), expected);
      break;
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r.error();
      err = errors::invalid_type(Unexpected::boolean(true), expected);
      break;
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r.error();
      err = errors::invalid_type(Unexpected::boolean(false), expected);
      break;
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return s.error();
      err = errors::invalid_type(Unexpected::str(*s), expected);
      break;
    }
    case '[': err = errors::invalid_type(Unexpected::seq(), expected); break;
    case '{': err = errors::invalid_type(Unexpected::map(), expected); break;
    default: {
      unsigned char c = peek_or_null();
      if (c == '-' || is_digit(c)) {
        auto n = read_number();
        if (!n) return n.error();
        err = errors::invalid_type(Unexpected::of(*n), expected);
        break;
      }
      return peek_error(SyntaxCode::ExpectedSomeValue);
    }
  }
  return fix(std::move(err));
}

// ---- typed reads ------------------------------------------------------------

Result<Value> TextDeserializer::parse_any(bool sorted) {
  TreeBuilder tree(sorted);
  if (auto r = walk(tree, Walk::Strict); !r) return std::unexpected(r.error());
  return tree.take();
}

// The gate in front of several typed reads: firsts lists the bytes a fitting value can begin with.
// On success that byte is still unread, so the caller has to eat it or start a scanner on it.
Result<void> TextDeserializer::expect_value(std::string_view firsts, std::string_view expected) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (firsts.find(static_cast<char>(c)) == std::string_view::npos) return std::unexpected(peek_invalid_type(expected));
  return {};
}

constexpr std::string_view kNumberFirsts = "-0123456789";

Result<std::uint64_t> TextDeserializer::read_unsigned(UnsignedKind kind) {
  if (auto r = expect_value(kNumberFirsts, unsigned_name(kind)); !r) return std::unexpected(r.error());
  auto n = read_number();
  if (!n) return std::unexpected(n.error());
  auto v = unsigned_from_number(*n, kind);
  if (!v) return std::unexpected(fix(v.error()));
  return v;
}

Result<double> TextDeserializer::read_f64() {
  if (auto r = expect_value(kNumberFirsts, "f64"); !r) return std::unexpected(r.error());
  auto n = read_number();
  if (!n) return std::unexpected(n.error());
  return n->as_f64();
}

Result<std::string> TextDeserializer::read_string() {
  if (auto r = expect_value("\"", "a string"); !r) return std::unexpected(r.error());
  eat();
  auto s = parse_str();
  if (!s) return std::unexpected(s.error());
  // Copied because the view may lie in scratch_, which the next string overwrites.
  return std::string(*s);
}

Result<bool> TextDeserializer::read_bool() {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c == 't') {
    eat();
    if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
    return true;
  }
  if (c == 'f') {
    eat();
    if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
    return false;
  }
  return std::unexpected(peek_invalid_type("a boolean"));
}

Result<Value> TextDeserializer::read_value() { return parse_any(true); }

// The tree's rules hold no text order to keep.
Result<Value> TextDeserializer::read_content() { return parse_any(rules_ == TextRules::ValueTree); }

Result<bool> TextDeserializer::read_null() {
  // False means that another value, or the end of the text, is next, with only blanks passed, so
  // the caller can go on to read it. An n commits: nul is an error, not false.
  if (parse_whitespace() != 'n') return false;
  eat();
  if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
  return true;
}

Result<void> TextDeserializer::skip() { return skip_value(); }

Result<Value::Kind> TextDeserializer::peek_kind() {
  // Judges by the first byte and eats only blanks, so a kind doesn't promise a well-formed value:
  // tru still gives Bool.
  const int c = parse_whitespace();
  switch (c) {
    case 'n': return Value::Kind::Null;
    case 't':
    case 'f': return Value::Kind::Bool;
    case '"': return Value::Kind::String;
    case '[': return Value::Kind::Array;
    case '{': return Value::Kind::Object;
    default:
      if (c == '-' || is_digit(c)) return Value::Kind::Number;
      return std::unexpected(peek_error(c < 0 ? SyntaxCode::EofWhileParsingValue : SyntaxCode::ExpectedSomeValue));
  }
}

Result<void> TextDeserializer::read_struct(std::string_view expecting, StructVisitor& visitor) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c == '[') {
    return in_brackets('[', [&]() -> Result<void> {
      TextSeqAccess seq(*this);
      auto visited = visitor.visit_seq(seq);
      // A visitor may stop before the array ends. ValueTree rules have their own check for
      // leftover elements, made only after a successful visit so that the visitor's error is kept.
      if (visited && rules_ == TextRules::ValueTree) visited = refuse_unread_elements(seq);
      return visited;
    });
  }
  if (c == '{') {
    return in_brackets('{', [&]() -> Result<void> {
      TextMapAccess map(*this);
      return visitor.visit_map(map);
    });
  }
  return std::unexpected(peek_invalid_type(expecting));
}

Result<void> TextDeserializer::read_seq(ReadFn read) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '[') return std::unexpected(peek_invalid_type("a sequence"));
  return in_brackets('[', [&]() -> Result<void> {
    TextSeqAccess seq(*this);
    while (true) {
      auto had = seq.next_element(read);
      if (!had) return std::unexpected(had.error());
      if (!*had) return {};
    }
  });
}

Result<std::size_t> TextDeserializer::read_identifier(const Words& words) {
  if (auto r = expect_value("\"", "variant identifier"); !r) return std::unexpected(r.error());
  eat();
  auto s = parse_str();
  if (!s) return std::unexpected(s.error());
  auto index = match_word(*s, words);
  if (!index) return std::unexpected(fix(index.error()));
  return index;
}

Result<void> TextDeserializer::read_unit() {
  if (auto r = expect_value("n", "unit"); !r) return r;
  eat();
  return parse_ident("ull");
}

Result<std::size_t> TextDeserializer::read_word(const Words& words) {
  if (rules_ == TextRules::ValueTree) return read_word_as_tree(words);
  int c = parse_whitespace();
  if (c == '"') return read_identifier(words);
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '{') return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  // {"word": null}
  if (auto r = enter(); !r) return std::unexpected(r.error());
  eat();
  auto index = read_identifier(words);
  if (!index) return index;
  if (auto r = parse_object_colon(); !r) return std::unexpected(r.error());
  if (auto r = read_unit(); !r) return std::unexpected(r.error());
  // Gives back the level taken above. This form closes its brace by hand instead of going through
  // in_brackets, so the pairing has to be kept here.
  leave();
  int close = parse_whitespace();
  if (close == '}') {
    eat();
    return index;
  }
  if (close < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingObject));
  return std::unexpected(error(SyntaxCode::ExpectedSomeValue));
}

// Splits a record into its tag and the rest, so the tag may come after other members.
// {"a":1,"kind":"x","b":2} read for "kind" gives the index of "x" as variant and {"a":1,"b":2} as
// rest. In array form the tag must be the first element, and the others go to rest.
Result<Tagged> TextDeserializer::read_tagged(std::string_view tag, std::string_view expecting,
                                             const Words& variants) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '[' && c != '{') {
    if (c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || is_digit(c)) {
      return std::unexpected(peek_invalid_type(expecting));
    }
    return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  }
  const bool sorted = rules_ == TextRules::ValueTree;
  Tagged tagged;
  std::optional<std::size_t> variant;
  auto read_tag = [&](Deserializer&) -> Result<void> {
    auto index = read_identifier(variants);
    if (!index) return std::unexpected(index.error());
    variant = *index;
    return {};
  };
  auto read = in_brackets(c, [&]() -> Result<void> {
    if (c == '[') {
      TextSeqAccess seq(*this);
      tagged.rest = Value::empty_array();
      auto had = seq.next_element(read_tag);
      if (!had) return std::unexpected(had.error());
      if (!*had) return std::unexpected(errors::missing_field(tag));
      while (true) {
        auto more = seq.next_element([&](Deserializer&) -> Result<void> {
          auto element = parse_any(sorted);
          if (!element) return std::unexpected(element.error());
          tagged.rest.as_array().push_back(std::move(*element));
          return {};
        });
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
      }
    }
    TextMapAccess map(*this);
    tagged.rest = Value::empty_object();
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (**key == tag) {
        if (variant) return std::unexpected(errors::duplicate_field(tag));
        if (auto r = map.next_value(read_tag); !r) return r;
        continue;
      }
      // The key may be a view of scratch_, which reading the member could overwrite, so it is
      // copied first.
      std::string name(**key);
      auto r = map.next_value([&](Deserializer&) -> Result<void> {
        auto member = parse_any(sorted);
        if (!member) return std::unexpected(member.error());
        tagged.rest.as_object().emplace_back(std::move(name), std::move(*member));
        return {};
      });
      if (!r) return r;
    }
    if (!variant) return std::unexpected(errors::missing_field(tag));
    // The tree holds the members in key order.
    if (sorted) sort_members(tagged.rest.as_object());
    return {};
  });
  if (!read) return std::unexpected(read.error());
  tagged.variant = *variant;
  return tagged;
}

}  // namespace larkpin::json::internal
