/*
 * Appends journal records in a real scratch folder through a file system wrapper that counts
 * writes and injects faults, then compares the returned error and the bytes left on disk. The
 * expected text is built from journal_line, and read_journal parses the file back to show that
 * what was kept is still readable. Faults are set on files_ before the append they should hit, and
 * stay in force until they are reset. A second fixture starts from a journal that already holds
 * one record and appends under a tight size bound, to show which records may use the room held
 * back for closing a session.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_folder {
namespace {

namespace fs = std::filesystem;
using namespace capture_records;
using testing::read_file;
using testing::ScratchFolder;

// Every line of the journal, each read back as a record; a line that does
// not read fails the test.
std::vector<JournalRecord> read_journal(const fs::path& path) {
  // The returned records hold nothing of a failed line, so a caller comparing the vectors sees a
  // gap as well as the failure raised here. An empty file gives an empty vector.
  std::string text = read_file(path);
  std::vector<JournalRecord> records;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the journal ends in a cut-off line";
    // Without this stop the loop would not end: npos + 1 wraps to 0, and the scan would start over
    // from the first line.
    if (end == std::string::npos) break;
    auto record = JournalRecord::from_line(std::string_view(text).substr(start, end - start));
    EXPECT_TRUE(record) << "unreadable line " << records.size() + 1;
    // Reading the value of a failed result is undefined, so such a line is skipped and the rest
    // are still checked.
    if (record) records.push_back(*record);
    start = end + 1;
  }
  return records;
}

class JournalAppend : public ::testing::Test {
 protected:
  // Order matters here: files_ is built from real_ and journal_ from folder_, and members are
  // initialised in the order they are declared.
  platform::PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  ScratchFolder folder_;
  fs::path journal_ = folder_ / "journal.jsonl";
};

TEST_F(JournalAppend, CreatesAMissingJournalAndAppendsOneWholeLinePerWrite) {
  std::vector<JournalRecord> records{testing::session_started_record(), testing::asset_committed_record(0),
                                     testing::state_changed_record(SessionStatus::Recording)};
  for (const JournalRecord& record : records) {
    // The counter runs on across appends, so each one is measured as a difference. One write per
    // record means a line is handed over whole, newline included, not in pieces.
    std::size_t calls_before = files_.write_calls;
    ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), record));
    EXPECT_EQ(files_.write_calls - calls_before, 1u);
  }

  std::string expected;
  for (const JournalRecord& r : records) expected += journal_line(r);
  EXPECT_EQ(read_file(journal_), expected);
  EXPECT_EQ(read_journal(journal_), records);
}

TEST_F(JournalAppend, AFailedWriteIsCutBackSoTheNextLineStaysReadable) {
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::session_started_record()));
  const std::string before = read_file(journal_);

  // The disk fills in the middle of the next line.
  files_.faults.write_budget_bytes = files_.bytes_written + 40;
  // The budget is a running total, not an allowance for the next call, which is why the bytes
  // already written are added to it. Exactly 40 bytes of this line reach the file before the write
  // fails.
  auto failed = append_journal_record(files_, testing::in_its_folder(journal_), testing::asset_committed_record(0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (CaptureCommandError{CaptureErrorCode::DiskFull, "No space left on device (os error 28)",
                                                 Recovery::FreeSpace}));
  // The 40 bytes are gone again. Had they stayed, the next record would be joined to them in one
  // unreadable line.
  EXPECT_EQ(read_file(journal_), before);

  // Clearing the faults stands for space being freed. The same record is then accepted, and the
  // journal holds it once.
  files_.faults = {};
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::asset_committed_record(0)));
  EXPECT_EQ(read_journal(journal_),
            (std::vector<JournalRecord>{testing::session_started_record(), testing::asset_committed_record(0)}));
}

TEST_F(JournalAppend, WhenTheCutBackFailsTooTheFragmentIsLastAndTheErrorReported) {
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::session_started_record()));
  const std::string before = read_file(journal_);
  files_.faults.write_budget_bytes = files_.bytes_written + 40;
  // The truncation that should remove the fragment now fails as well, with a different error from
  // the write's own.
  files_.faults.truncate_os_code = EIO;

  auto failed = append_journal_record(files_, testing::in_its_folder(journal_), testing::asset_committed_record(0));
  ASSERT_FALSE(failed);
  // The first error wins: the caller learns that the disk is full, not that the cleanup met an I/O
  // error.
  EXPECT_EQ(failed.error().code, CaptureErrorCode::DiskFull);
  std::string after = read_file(journal_);
  EXPECT_EQ(after.substr(0, before.size()), before);
  // The damage stays behind the old records: they are byte for byte the same, followed by the 40
  // bytes that fitted and no newline.
  EXPECT_EQ(after.size(), before.size() + 40);
  EXPECT_NE(after.back(), '\n');
}

TEST_F(JournalAppend, ASyncFailureIsReportedAndTheWholeLineStays) {
  // The sync comes after the write, so a failure here finds the complete line in the file. It is
  // not cut back, so a failed append does not prove that the record is absent.
  files_.faults.sync_os_code = EIO;
  auto failed = append_journal_record(files_, testing::in_its_folder(journal_), testing::session_started_record());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "Input/output error (os error 5)",
                                                 Recovery::Retry}));
  EXPECT_EQ(read_file(journal_), journal_line(testing::session_started_record()));
}

TEST_F(JournalAppend, AJournalWithASecondNameGetsNothingAndFailsAsALinkDoes) {
  const fs::path outside = folder_ / "thesis.odt";
  testing::write_file(outside, "the user's own words\n");
  struct Case {
    const char* name;
    void (*plant)(const fs::path& journal, const fs::path& outside);
  };
  for (const Case& c : {Case{"a hard link to a file elsewhere",
                             [](const fs::path& journal, const fs::path& other) { fs::create_hard_link(other, journal); }},
                        Case{"a symbolic link to a file elsewhere",
                             [](const fs::path& journal, const fs::path& other) { fs::create_symlink(other, journal); }}}) {
    SCOPED_TRACE(c.name);
    // Removes the link of the previous round, not the file it leads to; in the first round there
    // is nothing to remove, which is no error.
    fs::remove(journal_);
    c.plant(journal_, outside);
    auto failed = append_journal_record(files_, testing::in_its_folder(journal_), testing::session_started_record());
    ASSERT_FALSE(failed);
    // A hard link opens like an ordinary file, yet it is reported with the same text as the
    // symbolic link, so callers see one kind of refusal.
    EXPECT_EQ(failed.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed,
                                                   "Too many levels of symbolic links (os error 40)", Recovery::Retry}));
    EXPECT_EQ(read_file(outside), "the user's own words\n");
  }
}

TEST_F(JournalAppend, AMissingFolderFailsWithTheSystemText) {
  // A missing journal is created, a missing parent folder is not.
  auto failed = append_journal_record(files_, testing::in_its_folder(folder_ / "gone" / "journal.jsonl"), testing::session_started_record());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed,
                                                 "No such file or directory (os error 2)", Recovery::Retry}));
}

// A journal of the session-started record whose bound leaves room for one
// asset line beside the room kept for the closing records.
class BoundedJournalAppend : public JournalAppend {
 protected:
  // The first record is written under the default bound, before bounds_ is narrowed. EXPECT is
  // used because a fatal assertion returns, which a constructor does not allow.
  BoundedJournalAppend() {
    EXPECT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::session_started_record()));
    bounds_.journal_bytes = journal_line(testing::session_started_record()).size() +
                            journal_line(testing::asset_committed_record(0)).size() + kJournalClosingRoomBytes;
  }
  WriteOutcome append(const JournalRecord& record) {
    return append_journal_record(files_, testing::in_its_folder(journal_), record, bounds_);
  }
  CaptureFileBounds bounds_;
};

TEST_F(BoundedJournalAppend, TheLineThatWouldPassTheBoundIsRefusedAsAFileTooLargeAndNothingIsWritten) {
  ASSERT_TRUE(append(testing::asset_committed_record(0)));
  const std::string before = read_file(journal_);
  // Comparing the write count shows that the refusal comes before any write; the unchanged bytes
  // alone could also result from a write that was cut back.
  const std::size_t writes_before = files_.write_calls;

  // The small Paused line is refused too: it does not close the session, so it may not draw on the
  // reserved room.
  for (const JournalRecord& record : {testing::asset_committed_record(1), testing::state_changed_record(SessionStatus::Paused)}) {
    auto refused = append(record);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "File too large (os error 27)",
                                                    Recovery::Retry}));
  }
  EXPECT_EQ(files_.write_calls, writes_before);
  EXPECT_EQ(read_file(journal_), before);
}

TEST_F(BoundedJournalAppend, TheRecordsThatCloseASessionStillFitAfterTheRefusedLine) {
  ASSERT_TRUE(append(testing::asset_committed_record(0)));
  ASSERT_FALSE(append(testing::asset_committed_record(1)));
  // The ordinary room is used up by now, so these four lines fit only by using the reserve, with
  // Completed written twice.
  for (SessionStatus status : {SessionStatus::Failed, SessionStatus::Finalizing, SessionStatus::Completed,
                               SessionStatus::Completed}) {
    ASSERT_TRUE(append(testing::state_changed_record(status)));
  }
  EXPECT_LE(read_file(journal_).size(), bounds_.journal_bytes);
  // Six is the session start, one asset and four state changes; the refused asset left no trace.
  EXPECT_EQ(read_journal(journal_).size(), 6u);
}

TEST_F(BoundedJournalAppend, WithoutAGivenBoundTheReadersOwnIsKept) {
  // The default bound is the one the journal is read with.
  EXPECT_EQ(CaptureFileBounds{}.journal_bytes, kMaxJournalBytes);
  EXPECT_EQ(CaptureFileBounds{}.manifest_bytes, kMaxManifestBytes);
  // With the bounds argument left out, both asset lines fit, although the second is refused under
  // the fixture's narrow bound.
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::asset_committed_record(0)));
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal_), testing::asset_committed_record(1)));
}

}  // namespace
}  // namespace larkpin::capture_folder
