#pragma once
// How the state of a capture session reaches the web interface: the snapshot
// every capture command answers with and "smart-capture-updated" carries, and
// the record of an interrupted session found by the recovery scan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_records/capture_command_error.h"
#include "capture_records/enums.h"
#include "capture_records/geometry.h"

namespace larkpin::capture_records {

struct SessionSnapshot {
  std::string session_id;
  SessionStatus status = SessionStatus::Ready;
  TargetKind target_kind = TargetKind::Window;
  PixelSize canvas;
  std::uint64_t asset_count = 0;
  std::uint64_t step_count = 0;
  std::optional<NativeStepType> last_step_type;
  bool automatic_steps = false;
  bool accessibility_granted = false;
  std::string directory;
  std::optional<std::string> last_asset_path;
  std::optional<CaptureCommandError> last_error;
  bool operator==(const SessionSnapshot&) const = default;
};

struct RecoverableSession {
  std::string session_id;
  SessionStatus status = SessionStatus::Ready;
  std::uint64_t asset_count = 0;
  std::uint64_t step_count = 0;
  std::string directory;
  bool corrupt = false;
  bool older_than_30_days = false;
  bool operator==(const RecoverableSession&) const = default;
};

json::WriteResult write_json(json::Writer& writer, const SessionSnapshot& snapshot);
json::WriteResult write_json(json::Writer& writer, const RecoverableSession& session);
json::WriteResult write_json(json::Writer& writer, const std::vector<RecoverableSession>& sessions);

// Compact texts for command answers and event payloads.
std::string snapshot_text(const SessionSnapshot& snapshot);
std::string recoverable_sessions_text(const std::vector<RecoverableSession>& sessions);
// recovered-partial.json: one record, pretty.
std::string recovered_partial_text(const RecoverableSession& session);

}  // namespace larkpin::capture_records
