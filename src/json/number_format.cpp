/*
 * Turns numbers into text with std::to_chars, so the locale has no influence. layout_f64 does the
 * float work in a buffer, and the float entry points differ only in where that text ends up.
 */
#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace larkpin::json {

namespace {

// Lays out the float text into buffer (at least 32 bytes); answers its length.
std::size_t layout_f64(char* buffer, double value) {
  char* out = buffer;
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  // signbit also catches negative zero, which a comparison with 0 would miss, so it comes out as
  // "-0.0".
  if (std::signbit(value)) *out++ = '-';
  if (value == 0) {
    std::memcpy(out, "0.0", 3);
    return static_cast<std::size_t>(out + 3 - buffer);
  }
  // Shortest round-trip digits, as "d.ddde±XX".
  char sci[32];
  char* sci_end = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  char digits[24];
  int count = 0;
  const char* p = sci;
  for (; p < sci_end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  // p stands on the 'e'. from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), sci_end, exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      // 0.00015 has digits "15" and exponent -4, so three zeros follow the point.
      for (int k = 0; k < -exponent - 1; ++k) *out++ = '0';
      std::memcpy(out, digits, static_cast<std::size_t>(count));
      out += count;
    } else if (count > exponent + 1) {
      // 1234.5 has digits "12345" and exponent 3, so four digits go before the point and the rest
      // after it.
      std::memcpy(out, digits, static_cast<std::size_t>(exponent + 1));
      out += exponent + 1;
      *out++ = '.';
      std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
      out += count - exponent - 1;
    } else {
      std::memcpy(out, digits, static_cast<std::size_t>(count));
      out += count;
      // 1920 has digits "192" and exponent 3: one zero fills the integer part, then ".0" marks it
      // as a float.
      for (int k = 0; k < exponent + 1 - count; ++k) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    }
    return static_cast<std::size_t>(out - buffer);
  }
  *out++ = digits[0];
  // A single digit gets no point: 1e+16, but 1.5e-7.
  if (count > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
    out += count - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  // Writing the exponent afresh drops the zero padding of to_chars: "e-07" becomes "e-7".
  out = std::to_chars(out, out + 8, exponent < 0 ? -exponent : exponent).ptr;
  return static_cast<std::size_t>(out - buffer);
}

}  // namespace

void append_f64(std::string& out, double value) {
  char buffer[48];
  out.append(buffer, layout_f64(buffer, value));
}

std::string_view format_f64_into(char (&buffer)[48], double value) {
  // The view points into the caller's buffer, has no terminator, and is overwritten by the next
  // call with that buffer.
  return std::string_view(buffer, layout_f64(buffer, value));
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

void append_u64(std::string& out, std::uint64_t value) {
  // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room and its error
  // code needs no check.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace larkpin::json
