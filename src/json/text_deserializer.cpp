#include "json/internal/text_deserializer.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "json/internal/primitives.h"
#include "json/internal/text_access.h"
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

Error TextDeserializer::error(SyntaxCode code) const { return error_at(i_, std::string(syntax_message(code))); }

Error TextDeserializer::peek_error(SyntaxCode code) const {
  return error_at(std::min(n_, i_ + 1), std::string(syntax_message(code)));
}

Error TextDeserializer::fix(Error e) const {
  if (e.has_position()) return e;
  return error_at(i_, std::move(e.message));
}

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

Result<void> TextDeserializer::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_char();
    if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(error(SyntaxCode::ExpectedSomeIdent));
  }
  return {};
}

Result<Number> TextDeserializer::parse_integer(bool positive, std::size_t start) {
  int c = next_char();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
  if (c == '0') {
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
    return parse_number_tail(positive, 0, start);
  }
  if (c >= '1' && c <= '9') {
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    while (true) {
      unsigned char d = peek_or_null();
      if (!is_digit(d)) return parse_number_tail(positive, significand, start);
      std::uint64_t digit = d - '0';
      if (significand > (UINT64_MAX - digit) / 10) return parse_long_integer(start);
      eat();
      significand = significand * 10 + digit;
    }
  }
  return std::unexpected(error(SyntaxCode::InvalidNumber));
}

Result<Number> TextDeserializer::parse_number_tail(bool positive, std::uint64_t significand, std::size_t start) {
  unsigned char c = peek_or_null();
  if (c == '.') return parse_decimal(start);
  if (c == 'e' || c == 'E') return parse_exponent(start);
  if (positive) return Number::from_unsigned(significand);
  std::int64_t negated = static_cast<std::int64_t>(0 - significand);
  // "-0" and integers below the signed range are floats.
  if (negated >= 0) return Number::from_float(-static_cast<double>(significand));
  return Number::from_signed(negated);
}

Result<Number> TextDeserializer::parse_long_integer(std::size_t start) {
  while (true) {
    unsigned char c = peek_or_null();
    if (is_digit(c)) {
      eat();
    } else if (c == '.') {
      return parse_decimal(start);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(start);
    } else {
      return float_from_text(start);
    }
  }
}

Result<Number> TextDeserializer::parse_decimal(std::size_t start) {
  eat();
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat();
    any_digit = true;
  }
  if (!any_digit) {
    if (peek() >= 0) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
    return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  }
  unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(start);
  return float_from_text(start);
}

Result<Number> TextDeserializer::parse_exponent(std::size_t start) {
  eat();
  unsigned char sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  int c = next_char();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingValue));
  if (!is_digit(c)) return std::unexpected(error(SyntaxCode::InvalidNumber));
  while (is_digit(peek_or_null())) eat();
  return float_from_text(start);
}

Result<Number> TextDeserializer::float_from_text(std::size_t start) {
  std::string_view text(reinterpret_cast<const char*>(p_ + start), i_ - start);
  double value = decimal_to_double(text);
  if (std::isinf(value)) return std::unexpected(error(SyntaxCode::NumberOutOfRange));
  return Number::from_float(value);
}

Result<Number> TextDeserializer::read_number() {
  std::size_t start = i_;
  if (peek() == '-') {
    eat();
    return parse_integer(false, start);
  }
  return parse_integer(true, start);
}

Result<std::uint16_t> TextDeserializer::decode_hex_escape() {
  if (i_ + 4 > n_) {
    i_ = n_;
    return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  }
  int value = 0;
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

Result<void> TextDeserializer::parse_escape() {
  int c = next_char();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  switch (c) {
    case '"': scratch_ += '"'; break;
    case '\\': scratch_ += '\\'; break;
    case '/': scratch_ += '/'; break;
    case 'b': scratch_ += '\b'; break;
    case 'f': scratch_ += '\f'; break;
    case 'n': scratch_ += '\n'; break;
    case 'r': scratch_ += '\r'; break;
    case 't': scratch_ += '\t'; break;
    case 'u': return parse_unicode_escape();
    default: return std::unexpected(error(SyntaxCode::InvalidEscape));
  }
  return {};
}

Result<std::string_view> TextDeserializer::parse_str() {
  scratch_.clear();
  bool copied = false;
  std::size_t start = i_;
  while (true) {
    while (i_ < n_ && p_[i_] != '"' && p_[i_] != '\\' && p_[i_] >= 0x20) ++i_;
    if (i_ == n_) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
    unsigned char c = p_[i_];
    if (c == '"') {
      std::string_view text;
      if (copied) {
        scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
        text = scratch_;
      } else {
        text = std::string_view(reinterpret_cast<const char*>(p_ + start), i_ - start);
      }
      ++i_;
      if (!is_valid_utf8(text)) return std::unexpected(error(SyntaxCode::InvalidUnicodeCodePoint));
      return text;
    }
    if (c == '\\') {
      scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
      copied = true;
      ++i_;
      if (auto r = parse_escape(); !r) return std::unexpected(r.error());
      start = i_;
      continue;
    }
    ++i_;
    return std::unexpected(error(SyntaxCode::ControlCharacterWhileParsingString));
  }
}

Result<void> TextDeserializer::ignore_escape() {
  int c = next_char();
  if (c < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return {};
    case 'u': {
      auto r = decode_hex_escape();
      if (!r) return std::unexpected(r.error());
      return {};
    }
    default: return std::unexpected(error(SyntaxCode::InvalidEscape));
  }
}

Result<void> TextDeserializer::ignore_str() {
  while (true) {
    while (i_ < n_ && p_[i_] != '"' && p_[i_] != '\\' && p_[i_] >= 0x20) ++i_;
    if (i_ == n_) return std::unexpected(error(SyntaxCode::EofWhileParsingString));
    unsigned char c = p_[i_];
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      if (auto r = ignore_escape(); !r) return r;
      continue;
    }
    return std::unexpected(error(SyntaxCode::ControlCharacterWhileParsingString));
  }
}

Result<void> TextDeserializer::ignore_exponent() {
  eat();
  unsigned char sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  int c = i_ < n_ ? p_[i_++] : 0;
  if (!is_digit(c)) return std::unexpected(error(SyntaxCode::InvalidNumber));
  while (is_digit(peek_or_null())) eat();
  return {};
}

Result<void> TextDeserializer::ignore_decimal() {
  eat();
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat();
    any_digit = true;
  }
  if (!any_digit) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

Result<void> TextDeserializer::ignore_integer() {
  int c = i_ < n_ ? p_[i_++] : 0;
  if (c == '0') {
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return std::unexpected(error(SyntaxCode::InvalidNumber));
  }
  unsigned char next = peek_or_null();
  if (next == '.') return ignore_decimal();
  if (next == 'e' || next == 'E') return ignore_exponent();
  return {};
}

// Skips one value without building it (the value of a key a record skips).
Result<void> TextDeserializer::ignore_value() {
  std::string frames;  // the enclosing '[' and '{' brackets
  int enclosing = -1;
  while (true) {
    int c = parse_whitespace();
    if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
    int frame = -1;
    switch (c) {
      case 'n': eat(); if (auto r = parse_ident("ull"); !r) return r; break;
      case 't': eat(); if (auto r = parse_ident("rue"); !r) return r; break;
      case 'f': eat(); if (auto r = parse_ident("alse"); !r) return r; break;
      case '-': eat(); if (auto r = ignore_integer(); !r) return r; break;
      case '"': eat(); if (auto r = ignore_str(); !r) return r; break;
      case '[':
      case '{':
        // Skipped values obey the same nesting limit as values that are read.
        if (auto r = enter(); !r) return r;
        if (enclosing >= 0) frames += static_cast<char>(enclosing);
        enclosing = -1;
        eat();
        frame = c;
        break;
      default:
        if (is_digit(c)) {
          if (auto r = ignore_integer(); !r) return r;
          break;
        }
        return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
    }
    bool accept_comma;
    if (frame >= 0) {
      accept_comma = false;
    } else if (enclosing >= 0) {
      frame = enclosing;
      enclosing = -1;
      accept_comma = true;
    } else if (!frames.empty()) {
      frame = static_cast<unsigned char>(frames.back());
      frames.pop_back();
      accept_comma = true;
    } else {
      return {};
    }
    bool done_with_frame_loop = false;
    while (!done_with_frame_loop) {
      int next = parse_whitespace();
      if (next == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (next == ']' && frame == '[') || (next == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          if (next < 0)
            return std::unexpected(
                peek_error(frame == '[' ? SyntaxCode::EofWhileParsingList : SyntaxCode::EofWhileParsingObject));
          return std::unexpected(
              peek_error(frame == '[' ? SyntaxCode::ExpectedListCommaOrEnd : SyntaxCode::ExpectedObjectCommaOrEnd));
        }
        break;
      }
      eat();
      leave();
      if (frames.empty()) return {};
      frame = static_cast<unsigned char>(frames.back());
      frames.pop_back();
      accept_comma = true;
    }
    if (frame == '{') {
      int k = parse_whitespace();
      if (k == '"') {
        eat();
      } else if (k < 0) {
        return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
      } else {
        return std::unexpected(peek_error(SyntaxCode::KeyMustBeAString));
      }
      if (auto r = ignore_str(); !r) return r;
      int colon = parse_whitespace();
      if (colon == ':') {
        eat();
      } else if (colon < 0) {
        return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
      } else {
        return std::unexpected(peek_error(SyntaxCode::ExpectedColon));
      }
    }
    if (enclosing >= 0) frames += static_cast<char>(enclosing);
    enclosing = frame;
  }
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

Result<void> TextDeserializer::end_seq() {
  int c = parse_whitespace();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (parse_whitespace() == ']') return std::unexpected(peek_error(SyntaxCode::TrailingComma));
    return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  }
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingList));
  return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
}

Result<void> TextDeserializer::end_map() {
  int c = parse_whitespace();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == ',') return std::unexpected(peek_error(SyntaxCode::TrailingComma));
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
  return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
}

Result<void> TextDeserializer::end() {
  if (parse_whitespace() >= 0) return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  return {};
}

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
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  switch (c) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
      return Value();
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
      return Value(true);
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
      return Value(false);
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      return Value(std::string(*s));
    }
    case '[': {
      if (auto r = enter(); !r) return std::unexpected(r.error());
      eat();
      Value array = Value::empty_array();
      TextSeqAccess seq(*this);
      Result<void> visited;
      while (true) {
        auto had = seq.next_element([&](Deserializer&) -> Result<void> {
          auto element = parse_any(sorted);
          if (!element) return std::unexpected(element.error());
          array.as_array().push_back(std::move(*element));
          return {};
        });
        if (!had) {
          visited = std::unexpected(had.error());
          break;
        }
        if (!*had) break;
      }
      leave();
      auto closed = end_seq();
      if (!visited) return std::unexpected(fix(visited.error()));
      if (!closed) return std::unexpected(fix(closed.error()));
      return array;
    }
    case '{': {
      if (auto r = enter(); !r) return std::unexpected(r.error());
      eat();
      Value object = Value::empty_object();
      TextMapAccess map(*this);
      Result<void> visited;
      while (true) {
        auto key = map.next_key();
        if (!key) {
          visited = std::unexpected(key.error());
          break;
        }
        if (!*key) break;
        std::string name(**key);
        auto read = map.next_value([&](Deserializer&) -> Result<void> {
          auto member = parse_any(sorted);
          if (!member) return std::unexpected(member.error());
          object.as_object().emplace_back(std::move(name), std::move(*member));
          return {};
        });
        if (!read) {
          visited = std::unexpected(read.error());
          break;
        }
      }
      leave();
      auto closed = end_map();
      if (!visited) return std::unexpected(fix(visited.error()));
      if (!closed) return std::unexpected(fix(closed.error()));
      // The value form is made once the whole object is in, not key by key.
      if (sorted) sort_members(object.as_object());
      return object;
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto n = read_number();
        if (!n) return std::unexpected(n.error());
        return Value(*n);
      }
      return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  }
}

Result<std::uint64_t> TextDeserializer::read_unsigned(UnsignedKind kind) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '-' && !is_digit(c)) return std::unexpected(peek_invalid_type(unsigned_name(kind)));
  auto n = read_number();
  if (!n) return std::unexpected(n.error());
  auto v = unsigned_from_number(*n, kind);
  if (!v) return std::unexpected(fix(v.error()));
  return v;
}

Result<double> TextDeserializer::read_f64() {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '-' && !is_digit(c)) return std::unexpected(peek_invalid_type("f64"));
  auto n = read_number();
  if (!n) return std::unexpected(n.error());
  return n->as_f64();
}

Result<std::string> TextDeserializer::read_string() {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '"') return std::unexpected(peek_invalid_type("a string"));
  eat();
  auto s = parse_str();
  if (!s) return std::unexpected(s.error());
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

Result<Value> TextDeserializer::read_content() { return parse_any(false); }

Result<bool> TextDeserializer::read_null() {
  if (parse_whitespace() != 'n') return false;
  eat();
  if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
  return true;
}

Result<void> TextDeserializer::skip() { return ignore_value(); }

Result<Value::Kind> TextDeserializer::peek_kind() {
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
  Result<void> visited;
  Result<void> closed;
  if (c == '[') {
    if (auto r = enter(); !r) return r;
    eat();
    TextSeqAccess seq(*this);
    visited = visitor.visit_seq(seq);
    if (visited && rules_ == TextRules::ValueTree) visited = refuse_unread_elements(seq);
    leave();
    closed = end_seq();
  } else if (c == '{') {
    if (auto r = enter(); !r) return r;
    eat();
    TextMapAccess map(*this);
    visited = visitor.visit_map(map);
    leave();
    closed = end_map();
  } else {
    return std::unexpected(peek_invalid_type(expecting));
  }
  if (!visited) return std::unexpected(fix(visited.error()));
  if (!closed) return std::unexpected(fix(closed.error()));
  return {};
}

Result<void> TextDeserializer::read_seq(ReadFn read) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '[') return std::unexpected(peek_invalid_type("a sequence"));
  if (auto r = enter(); !r) return r;
  eat();
  TextSeqAccess seq(*this);
  Result<void> visited;
  while (true) {
    auto had = seq.next_element(read);
    if (!had) {
      visited = std::unexpected(had.error());
      break;
    }
    if (!*had) break;
  }
  leave();
  auto closed = end_seq();
  if (!visited) return std::unexpected(fix(visited.error()));
  if (!closed) return std::unexpected(fix(closed.error()));
  return {};
}

Result<std::size_t> TextDeserializer::read_identifier(const Words& words) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '"') return std::unexpected(peek_invalid_type("variant identifier"));
  eat();
  auto s = parse_str();
  if (!s) return std::unexpected(s.error());
  auto index = match_word(*s, words);
  if (!index) return std::unexpected(fix(index.error()));
  return index;
}

Result<void> TextDeserializer::read_unit() {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != 'n') return std::unexpected(peek_invalid_type("unit"));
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
  leave();
  int close = parse_whitespace();
  if (close == '}') {
    eat();
    return index;
  }
  if (close < 0) return std::unexpected(error(SyntaxCode::EofWhileParsingObject));
  return std::unexpected(error(SyntaxCode::ExpectedSomeValue));
}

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
  if (auto r = enter(); !r) return std::unexpected(r.error());
  eat();
  Tagged tagged;
  std::optional<std::size_t> variant;
  Result<void> visited;
  Result<void> closed;
  if (c == '[') {
    TextSeqAccess seq(*this);
    tagged.rest = Value::empty_array();
    auto had = seq.next_element([&](Deserializer&) -> Result<void> {
      auto index = read_identifier(variants);
      if (!index) return std::unexpected(index.error());
      variant = *index;
      return {};
    });
    if (!had) {
      visited = std::unexpected(had.error());
    } else if (!*had) {
      visited = std::unexpected(errors::missing_field(tag));
    } else {
      while (true) {
        auto more = seq.next_element([&](Deserializer&) -> Result<void> {
          auto element = parse_any(false);
          if (!element) return std::unexpected(element.error());
          tagged.rest.as_array().push_back(std::move(*element));
          return {};
        });
        if (!more) {
          visited = std::unexpected(more.error());
          break;
        }
        if (!*more) break;
      }
    }
    leave();
    closed = end_seq();
  } else {
    TextMapAccess map(*this);
    tagged.rest = Value::empty_object();
    while (true) {
      auto key = map.next_key();
      if (!key) {
        visited = std::unexpected(key.error());
        break;
      }
      if (!*key) {
        if (!variant) visited = std::unexpected(errors::missing_field(tag));
        break;
      }
      if (**key == tag) {
        if (variant) {
          visited = std::unexpected(errors::duplicate_field(tag));
          break;
        }
        auto read = map.next_value([&](Deserializer&) -> Result<void> {
          auto index = read_identifier(variants);
          if (!index) return std::unexpected(index.error());
          variant = *index;
          return {};
        });
        if (!read) {
          visited = std::unexpected(read.error());
          break;
        }
        continue;
      }
      std::string name(**key);
      auto read = map.next_value([&](Deserializer&) -> Result<void> {
        auto member = parse_any(false);
        if (!member) return std::unexpected(member.error());
        tagged.rest.as_object().emplace_back(std::move(name), std::move(*member));
        return {};
      });
      if (!read) {
        visited = std::unexpected(read.error());
        break;
      }
    }
    leave();
    closed = end_map();
  }
  if (!visited) return std::unexpected(fix(visited.error()));
  if (!closed) return std::unexpected(fix(closed.error()));
  tagged.variant = *variant;
  return tagged;
}

}  // namespace larkpin::json::internal
