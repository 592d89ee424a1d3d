#pragma once
// The small text rules of the cloud client's records: blank texts, counting
// in scalar values, and the unsigned decimal that revisions are
// written in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkpin::cloud {

// True when the valid UTF-8 text is only Unicode White_Space (or empty).
bool is_blank(std::string_view text);
// Bytes taken by the first count scalar values of valid UTF-8 text.
std::size_t scalar_prefix_bytes(std::string_view text, std::size_t count);
// An optional "+", then one or more ASCII digits, nothing else; no overflow.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace larkpin::cloud
