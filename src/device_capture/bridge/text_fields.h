#pragma once
// The text rules of tool output: Unicode white space, trimming, fields split
// at runs of it, and lines split at "\n" with one "\r" before it dropped.

#include <string>
#include <string_view>
#include <vector>

namespace larkpin::device_capture {

bool is_unicode_space(char32_t code_point);
std::string_view trim_unicode_space(std::string_view text);
std::vector<std::string_view> split_fields(std::string_view line);
// A last line without a line end counts; the empty text has no line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace larkpin::device_capture
