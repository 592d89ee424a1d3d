#pragma once
// Interrupted capture sessions: listing them from their journals, keeping one
// with a manifest rebuilt from its journal, or deleting one. Works on files
// only; the caller says which folders belong to sessions in progress.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_folder/capture_error_mapping.h"
#include "capture_records/file_bounds.h"
#include "capture_records/session.h"
#include "platform/file_system.h"
#include "smart_capture/recovery/journal_replay.h"

namespace larkpin::smart_capture {

struct RecoveryContext {
  // The effective capture root, or the settings' error text.
  std::expected<std::filesystem::path, std::string> capture_root;
  // The folders of the sessions in progress, desktop and device: recovery
  // never rewrites or deletes them.
  std::vector<std::filesystem::path> open_session_folders;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // What the files a keep writes are held within; the readers' own bounds but in tests.
  capture_records::CaptureFileBounds file_bounds{};
};

inline constexpr const char* kInvalidSessionIdMessage = "유효하지 않은 session ID입니다.";
inline constexpr const char* kSessionNotFoundMessage = "복구 세션을 찾을 수 없습니다.";
inline constexpr const char* kCorruptSessionMessage = "journal 또는 PNG hash가 손상되어 부분 완료할 수 없습니다.";
inline constexpr const char* kSessionInProgressMessage = "진행 중인 캡처 세션은 복구하거나 삭제할 수 없습니다.";

// Sessions under the capture root whose journal does not end completed, sorted by id.
std::expected<std::vector<capture_records::RecoverableSession>, capture_records::CaptureCommandError> recoverable_sessions(
    platform::FileSystem& files, const RecoveryContext& context);

// The folder of a session id: the folder of that exact name when there is one
// (as the listing names it), else its hyphenated lower-case form. A link is not a session folder.
// The folder is opened once in the capture root and held: whatever its name
// leads to afterwards, a keep or a discard acts on this folder alone.
std::expected<platform::FolderRoot, capture_records::CaptureCommandError> resolve_recovery_session(platform::FileSystem& files,
                                                                                   const RecoveryContext& context,
                                                                                   std::string_view session_id);

// Rebuilds manifest-v1.json and recovered-partial.json from the journal and
// closes the journal with "completed"; answers the path of recovered-partial.json.
// A video capture's clips.json is rebuilt from the clips on the disk.
std::expected<std::string, capture_records::CaptureCommandError> preserve_recovered_capture(platform::FileSystem& files,
                                                                           const RecoveryContext& context,
                                                                           std::string_view session_id);

std::expected<void, capture_records::CaptureCommandError> discard_recovered_capture(platform::FileSystem& files,
                                                                   const RecoveryContext& context,
                                                                   std::string_view session_id);

}  // namespace larkpin::smart_capture
