#pragma once
// The clips of a video capture. clips.json holds a top-level array of these
// records (no enclosing object), pretty, ending with one LF.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture_records/enums.h"

namespace larkpin::capture_records {

struct RecordedClip {
  std::uint64_t end_ms = 0;  // never less than start_ms
  std::string file_name;     // "clip-0001-click.mp4": the clip's index, from 1, and its kind
  std::uint32_t index = 0;
  NativeStepType kind = NativeStepType::Click;
  std::uint64_t start_ms = 0;
  std::uint32_t step_count = 1;
  bool operator==(const RecordedClip&) const = default;
};

using ClipIndex = std::vector<RecordedClip>;

json::WriteResult write_json(json::Writer& writer, const RecordedClip& clip);
json::WriteResult write_json(json::Writer& writer, const ClipIndex& clips);
json::Result<void> read_json(json::Deserializer& d, RecordedClip& out);

// The bytes of clips.json: "[]\n" for no clips.
std::string clip_index_file_text(const ClipIndex& clips);
// The compact array answered by the clip list command.
std::string clip_index_compact_text(const ClipIndex& clips);

// Both readers accept the same JSON; the text reader is for a file read as
// UTF-8 text and refuses invalid UTF-8 anywhere before parsing, the byte
// reader checks UTF-8 only in the strings it decodes.
json::Result<ClipIndex> read_clip_index_text(std::string_view text);
json::Result<ClipIndex> read_clip_index_bytes(std::span<const std::uint8_t> bytes);

}  // namespace larkpin::capture_records
