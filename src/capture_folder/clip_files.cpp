/*
 * Turns a clip's index and kind into its file name and back, keeping no state. The parser takes a
 * name apart and then has the formatter write it again, so both must agree on the layout.
 */
#include "capture_folder/clip_files.h"

#include <charconv>
#include <cstdio>

namespace larkpin::capture_folder {

std::string clip_file_name(std::uint32_t index, capture_records::NativeStepType kind) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(index));
  return std::string("clip-") + number + "-" + std::string(capture_records::word(kind)) + ".mp4";
}

std::optional<ClipFileName> parse_clip_file_name(std::string_view name) {
  constexpr std::string_view prefix = "clip-";
  constexpr std::string_view suffix = ".mp4";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  // Prefix and suffix cannot overlap, so the subtraction cannot wrap: "clip-0001-click.mp4" leaves
  // "0001-click".
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view digits = middle.substr(0, dash);
  std::uint32_t index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // from_chars stops at the first non-digit without an error, so "12x" is caught only by the end
  // check.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  auto kind = capture_records::variant_id<capture_records::NativeStepType>(middle.substr(dash + 1));
  if (!kind) return std::nullopt;
  // Only the one spelling the recorder writes, so no two names mean one clip.
  if (clip_file_name(index, *kind) != name) return std::nullopt;
  return ClipFileName{index, *kind};
}

}  // namespace larkpin::capture_folder
