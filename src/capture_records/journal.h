#pragma once
// One line of journal.jsonl: the append-only log of what a capture session has
// committed. Each record is one compact JSON object tagged by "type" (or, when
// read back, also an array whose first element is the tag).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "capture_records/asset.h"
#include "capture_records/enums.h"
#include "capture_records/manifest.h"
#include "capture_records/step.h"

namespace larkpin::capture_records {

struct SessionStarted {
  std::uint16_t protocol_version = 1;
  std::string session_id;
  std::string project_id;
  std::string title;
  std::string created_at;
  NativeSource source;
  NativeCanvas canvas;
  bool operator==(const SessionStarted&) const = default;
};

struct AssetCommitted {
  NativeAsset asset;
  std::uint64_t masked_sensitive_rect_count = 0;
  bool operator==(const AssetCommitted&) const = default;
};

struct StepCommitted {
  NativeStep step;
  bool operator==(const StepCommitted&) const = default;
};

struct StateChanged {
  SessionStatus status = SessionStatus::Ready;
  bool operator==(const StateChanged&) const = default;
};

struct JournalRecord {
  std::variant<SessionStarted, AssetCommitted, StepCommitted, StateChanged> value;

  // Reads one line, given without its LF. Failures found while the text is
  // scanned carry " at line 1 column N"; those found in the buffered fields none.
  static json::Result<JournalRecord> from_line(std::string_view line);
  bool operator==(const JournalRecord&) const = default;
};

// The compact form without the LF; the appender adds it after success.
json::WriteResult write_json(json::Writer& writer, const JournalRecord& record);
// The line text including its LF.
std::string journal_line(const JournalRecord& record);

}  // namespace larkpin::capture_records
