#pragma once
// Number texts of the capture formats. A float is written with the shortest
// digits that read back to the same value: plain decimal for exponents from
// -5 to 15 (0.5, 1920.0, 0.00001), scientific otherwise (1e+16, 1.5e-7).
// Error descriptions use the same text, so there is one function for both.

#include <cstdint>
#include <string>
#include <string_view>

namespace larkpin::json {

// Appends the float text of a finite value; "null" for NaN and infinities.
void append_f64(std::string& out, double value);
std::string format_f64(double value);
// The same text laid out in a caller buffer, for hot writers.
std::string_view format_f64_into(char (&buffer)[48], double value);
void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

}  // namespace larkpin::json
