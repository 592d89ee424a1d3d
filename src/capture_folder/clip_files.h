#pragma once
// Where a video-mode capture keeps its clips and what their files are called,
// for the clip recorder that writes them and the recovery that finds them again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture_records/enums.h"

namespace larkpin::capture_folder {

inline constexpr const char* kClipsFolderName = "clips";
inline constexpr const char* kClipIndexFileName = "clips.json";

// "clip-0001-click.mp4": the index with at least four digits, the kind word.
std::string clip_file_name(std::uint32_t index, capture_records::NativeStepType kind);

struct ClipFileName {
  std::uint32_t index = 0;
  capture_records::NativeStepType kind = capture_records::NativeStepType::Click;
  bool operator==(const ClipFileName&) const = default;
};

// The index and kind of a name exactly as clip_file_name writes it; any
// other name ("clip-1-click.mp4", "clip-0001-click.mp4.tmp") is none.
std::optional<ClipFileName> parse_clip_file_name(std::string_view name);

}  // namespace larkpin::capture_folder
