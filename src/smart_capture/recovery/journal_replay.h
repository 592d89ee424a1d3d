#pragma once
// Judges one session folder from its journal and the screenshots it names.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_records/journal.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "platform/file_system.h"

namespace larkpin::smart_capture {

// The journal's records as read, before any screenshot is opened: enough to
// tell a completed session, whose screenshots need no hashing, from the rest.
struct JournalReading {
  std::vector<capture_records::JournalRecord> records;  // every line that read, in file order
  std::optional<capture_records::SessionStarted> header;  // the accepted one
  std::vector<capture_records::NativeAsset> assets;
  std::vector<capture_records::NativeStep> steps;
  capture_records::SessionStatus status = capture_records::SessionStatus::Failed;  // of the last state record
  bool corrupt = false;  // the text alone already fails
};

struct JournalReplay {
  capture_records::RecoverableSession session;
  std::vector<capture_records::JournalRecord> records;  // every line that read, in file order
  std::optional<capture_records::NativeCaptureManifestV1> manifest;  // with an accepted header
};

// The status of the journal's last state record, read from the end: what the
// whole reading gives, at the cost of the last lines only. Failed without one.
capture_records::SessionStatus last_recorded_status(std::string_view journal_text);

// The records of the journal text; opens no screenshot.
JournalReading read_journal(std::string_view journal_text, std::string_view expected_id);

// The files below are read as the text of "journal.jsonl" of the folder, which
// is empty when the file is missing, unreadable, behind a link, not UTF-8 or
// longer than capture_records::kMaxJournalBytes. The file is read in pieces
// and never held whole. The journal and the screenshots are read beneath the
// folder with no link in any name, so a folder swapped meanwhile is never
// judged on another's files.

// read_journal of the journal, holding one line at a time besides the records.
JournalReading read_journal_file(platform::FileSystem& files, const platform::FolderRoot& folder,
                                 std::string_view expected_id);

// The same reading, without the records (which only a rewrite of the journal
// needs), for a journal whose last_recorded_status is not completed; none for
// one that is, told from its last 64 KiB alone when they hold a state record,
// so a finished capture's records are never read. The file is opened once.
std::optional<JournalReading> read_unfinished_journal(platform::FileSystem& files, const platform::FolderRoot& folder,
                                                      std::string_view expected_id);

// Checks the screenshots and steps the reading names.
JournalReplay judge_journal(platform::FileSystem& files, const platform::FolderRoot& folder, JournalReading reading,
                            std::string_view expected_id, std::chrono::system_clock::time_point now);

// Never fails: what cannot be read or does not check out marks the session corrupt.
JournalReplay replay_journal(platform::FileSystem& files, const platform::FolderRoot& folder,
                             std::string_view expected_id, std::chrono::system_clock::time_point now);

}  // namespace larkpin::smart_capture
