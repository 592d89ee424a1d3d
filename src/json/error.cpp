#include "json/error.h"

#include <cstdio>

#include "base/shown_value.h"
#include "json/number_format.h"

namespace larkpin::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Unexpected Unexpected::of(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return unsigned_integer(number.u);
    case Number::Kind::Signed: return signed_integer(number.i);
    case Number::Kind::Float: return floating(number.f);
  }
  return floating(number.f);
}

Unexpected Unexpected::of(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return null();
    case Value::Kind::Bool: return boolean(value.as_bool());
    case Value::Kind::Number: return of(value.as_number());
    // The result holds a view of the string, not a copy, so it must be described while the text it
    // points at is still alive.
    case Value::Kind::String: return str(value.as_string());
    // Arrays and objects keep only their kind, so their contents do not reach the message.
    case Value::Kind::Array: return seq();
    case Value::Kind::Object: return map();
  }
  return null();
}

namespace {

// A string shown in a message: quoted, with the quote, the backslash and
// control characters escaped.
void append_debug_string(std::string& out, std::string_view text) {
  out += '"';
  // The loop variable has to be unsigned: where char is signed, bytes of 0x80 and up would be
  // negative, pass the c < 0x20 test below and be escaped one by one.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string Unexpected::describe() const {
  std::string out;
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return b ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: out = "integer `"; append_u64(out, u); out += '`'; return out;
    case Kind::Signed: out = "integer `"; append_i64(out, i); out += '`'; return out;
    // append_f64 keeps a trailing ".0", so a float 1920 reads `1920.0` and can be told from the
    // integer `1920`.
    case Kind::Float: out = "floating point `"; append_f64(out, f); out += '`'; return out;
    // shown_value runs first, so the quoting and escaping apply to its result rather than to the
    // raw string.
    case Kind::Str: out = "string "; append_debug_string(out, shown_value(s)); return out;
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
  }
  return out;
}

namespace errors {

Error custom(std::string message) { return Error{std::move(message), 0, 0}; }

// For a value of the wrong kind, such as "invalid type: null, expected u16"; invalid_value is for
// the right kind with an unacceptable value.
Error invalid_type(const Unexpected& found, std::string_view expected) {
  return custom("invalid type: " + found.describe() + ", expected " + std::string(expected));
}

Error invalid_value(const Unexpected& found, std::string_view expected) {
  return custom("invalid value: " + found.describe() + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return custom("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  // An empty list would leave a bare "one of " below, so unknown_field and unknown_variant answer
  // that case before calling here.
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += '`';
    out += names[k];
    out += '`';
  }
  return out;
}

Error unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  if (expected.empty()) return custom("unknown field `" + shown_value(key) + "`, there are no fields");
  return custom("unknown field `" + shown_value(key) + "`, expected " + one_of(expected));
}

Error unknown_variant(std::string_view word, std::span<const std::string_view> expected) {
  if (expected.empty()) return custom("unknown variant `" + shown_value(word) + "`, there are no variants");
  return custom("unknown variant `" + shown_value(word) + "`, expected " + one_of(expected));
}

// The key goes in unaltered, while the helpers that report a key or word met in the input pass it
// through shown_value.
Error missing_field(std::string_view key) { return custom("missing field `" + std::string(key) + "`"); }

Error duplicate_field(std::string_view key) { return custom("duplicate field `" + shown_value(key) + "`"); }

std::string elements_in_sequence(std::size_t count) {
  // Only 1 takes the singular, so zero gives "0 elements in sequence".
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace errors

// The views point at string literals and stay valid for the whole run. With no default case, a
// compiler can warn when a new SyntaxCode has no text.
std::string_view syntax_message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::ExpectedColon: return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::ExpectedSomeIdent: return "expected ident";
    case SyntaxCode::ExpectedSomeValue: return "expected value";
    case SyntaxCode::InvalidEscape: return "invalid escape";
    case SyntaxCode::InvalidNumber: return "invalid number";
    case SyntaxCode::NumberOutOfRange: return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString: return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::TrailingComma: return "trailing comma";
    case SyntaxCode::TrailingCharacters: return "trailing characters";
    case SyntaxCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "";
}

}  // namespace larkpin::json
