#pragma once
// Reading failures. A failure found while text is scanned carries the line
// and column at which it was found; a failure found while an already parsed
// tree is read carries none (line 0). The message texts are part of what the
// program shows and stores, so every one of them is made here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace larkpin::json {

struct Error {
  std::string message;
  std::size_t line = 0;    // 0: no position
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // "message" or "message at line L column C".
  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

// The description of a value met where something else was expected:
// "null", "boolean `true`", "integer `-5`", "floating point `1920.0`",
// "string \"x\"", "sequence", "map".
struct Unexpected {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map };
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view s;

  static Unexpected null() { return {}; }
  static Unexpected boolean(bool v) { Unexpected x; x.kind = Kind::Bool; x.b = v; return x; }
  static Unexpected unsigned_integer(std::uint64_t v) { Unexpected x; x.kind = Kind::Unsigned; x.u = v; return x; }
  static Unexpected signed_integer(std::int64_t v) { Unexpected x; x.kind = Kind::Signed; x.i = v; return x; }
  static Unexpected floating(double v) { Unexpected x; x.kind = Kind::Float; x.f = v; return x; }
  static Unexpected str(std::string_view v) { Unexpected x; x.kind = Kind::Str; x.s = v; return x; }
  static Unexpected seq() { Unexpected x; x.kind = Kind::Seq; return x; }
  static Unexpected map() { Unexpected x; x.kind = Kind::Map; return x; }
  static Unexpected of(const Value& value);
  static Unexpected of(const Number& number);

  std::string describe() const;
};

namespace errors {
Error custom(std::string message);
Error invalid_type(const Unexpected& found, std::string_view expected);
Error invalid_value(const Unexpected& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error unknown_field(std::string_view key, std::span<const std::string_view> expected);
Error unknown_variant(std::string_view word, std::span<const std::string_view> expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// "1 element in sequence" / "3 elements in sequence"
std::string elements_in_sequence(std::size_t count);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);
}  // namespace errors

// The reader's own syntax failures.
enum class SyntaxCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};
std::string_view syntax_message(SyntaxCode code);

}  // namespace larkpin::json
