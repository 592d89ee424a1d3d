/*
 * Runs the capture folder's writers on real files in a scratch folder, through a fake file system
 * that can be told to fail at a chosen step. The rule under test is that a target holds either its
 * old bytes or the complete new ones. A record is turned into text, written to a temporary
 * sibling, synced and renamed over the target, and a failure on the way must remove the sibling.
 * The parameterized suite strikes each of those steps in turn. The other tests cover the buffering
 * of PNG data, the size bounds and links among the folders.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "capture_records/clips.h"
#include "capture_records/session.h"
#include "fakes/fake_file_system.h"
#include "json/json.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_folder {
namespace {

namespace fs = std::filesystem;
using namespace capture_records;
using testing::read_file;
using testing::sample_manifest;
using testing::ScratchFolder;
using testing::write_file;

// The order of the members matters: files_ wraps real_, and both paths are built from folder_, so
// each must come after what it uses. Tests arm faults on files_ but look at the results directly
// on disk.
class AtomicWrite : public ::testing::Test {
 protected:
  platform::PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  ScratchFolder folder_;
  fs::path manifest_path_ = folder_ / "manifest-v1.json";
  fs::path manifest_sibling_ = folder_ / "manifest-v1.json.tmp";
};

// The constant carries the whole new extension, so ".json" gives way to ".json.tmp". The last case
// shows the consequence: notes.txt becomes notes.json.tmp, so a caller must pick the constant that
// fits the target. The sibling stays in the target's folder, which keeps the rename within one
// folder.
TEST(TemporarySibling, ReplacesTheExtensionWhichAppendsTmpToCaptureFolderNames) {
  EXPECT_EQ(temporary_sibling("/s/manifest-v1.json", kJsonTemporaryExtension), fs::path("/s/manifest-v1.json.tmp"));
  EXPECT_EQ(temporary_sibling("/s/clips.json", kJsonTemporaryExtension), fs::path("/s/clips.json.tmp"));
  EXPECT_EQ(temporary_sibling("/s/assets/asset-native-0001.png", kPngTemporaryExtension),
            fs::path("/s/assets/asset-native-0001.png.tmp"));
  EXPECT_EQ(temporary_sibling("/s/journal.jsonl", kJournalTemporaryExtension), fs::path("/s/journal.jsonl.tmp"));
  EXPECT_EQ(temporary_sibling("/s/notes.txt", kJsonTemporaryExtension), fs::path("/s/notes.json.tmp"));
}

TEST_F(AtomicWrite, ManifestReplacesAnExistingOneAndLeavesNoSibling) {
  write_file(manifest_path_, "old manifest");
  NativeCaptureManifestV1 manifest = sample_manifest(3);

  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), manifest));

  std::string bytes = read_file(manifest_path_);
  EXPECT_EQ(bytes, manifest_file_text(manifest));
  // The manifest is written in indented form with a final newline, and the next check reads it
  // back to an equal value.
  EXPECT_EQ(bytes.substr(0, 2), "{\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "}\n");
  EXPECT_EQ(json::from_text<NativeCaptureManifestV1>(bytes), manifest);
  EXPECT_FALSE(fs::exists(manifest_sibling_));
  // Exactly one rename, onto the target: the old manifest was replaced in one step and not written
  // in place.
  EXPECT_EQ(files_.renamed_to, std::vector<fs::path>{manifest_path_});
}

TEST_F(AtomicWrite, ClipIndexAndRecoveredPartialAreWrittenInTheirFileForms) {
  fs::path clips = folder_ / "clips.json";
  // An empty index is still a valid document, not an empty file.
  ASSERT_TRUE(write_clip_index(files_, testing::in_its_folder(clips), {}));
  EXPECT_EQ(read_file(clips), "[]\n");

  ClipIndex two{{1250, "clip-0001-click.mp4", 1, NativeStepType::Click, 0, 1},
                {4000, "clip-0002-input.mp4", 2, NativeStepType::Input, 2000, 3}};
  ASSERT_TRUE(write_clip_index(files_, testing::in_its_folder(clips), two));
  EXPECT_EQ(read_file(clips), clip_index_file_text(two));
  // Reading the file back must give the same clips, so the writer and the reader are held to one
  // format.
  EXPECT_EQ(read_clip_index_text(read_file(clips)), two);

  RecoverableSession session{"6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b", SessionStatus::Completed, 4, 3, "/captures/x",
                             false, true};
  fs::path partial = folder_ / "recovered-partial.json";
  ASSERT_TRUE(write_recovered_partial(files_, testing::in_its_folder(partial), session));
  EXPECT_EQ(read_file(partial), recovered_partial_text(session));
  EXPECT_FALSE(fs::exists(folder_ / "clips.json.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "recovered-partial.json.tmp"));
}

// Each fault in turn strikes a manifest write over an existing manifest.
struct FaultCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the list below can't capture anything.
  void (*arm)(fakes::FakeFileSystem::Faults&);
  // Compared as a whole: the code, the message and the recovery advice must all match.
  CaptureCommandError expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// AtomicWrite already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AtomicWriteFailure : public AtomicWrite, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicWriteFailure, KeepsTheOldTargetAndRemovesTheSibling) {
  const FaultCase& c = GetParam();
  write_file(manifest_path_, "old manifest");
  c.arm(files_.faults);

  // Twenty steps make the document long enough to run past the 9000-byte budget of the disk-full
  // case. With a shorter one that fault would never strike.
  auto result = write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), sample_manifest(20));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.expected);
  EXPECT_EQ(read_file(manifest_path_), "old manifest");
  EXPECT_FALSE(fs::exists(manifest_sibling_));

  // A sibling a crash left behind does not stop the next write.
  files_.faults = {};
  // The leftover is long on purpose. If the next write opened it without emptying it, a tail of x
  // would follow the new text and the comparison would fail.
  write_file(manifest_sibling_, std::string(100000, 'x'));
  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), sample_manifest(1)));
  EXPECT_EQ(read_file(manifest_path_), manifest_file_text(sample_manifest(1)));
  EXPECT_FALSE(fs::exists(manifest_sibling_));
}

// Only a full disk gets its own code and the advice to free space; the other faults give
// FileWriteFailed and a retry. In the rename case the sibling is already complete, and it must
// still be removed.
INSTANTIATE_TEST_SUITE_P(
    Faults, AtomicWriteFailure,
    ::testing::Values(
        FaultCase{"open", [](auto& f) { f.open_for_writing_os_code = EACCES; },
                  {CaptureErrorCode::FileWriteFailed, "Permission denied (os error 13)", Recovery::Retry}},
        FaultCase{"disk_full_mid_document",
                  [](auto& f) {
                    // The file system takes 9000 bytes and then reports a full disk, so the
                    // failure leaves a half-written sibling to clean up.
                    f.write_budget_bytes = 9000;
                    f.write_os_code = ENOSPC;
                  },
                  {CaptureErrorCode::DiskFull, "No space left on device (os error 28)", Recovery::FreeSpace}},
        FaultCase{"nothing_accepted", [](auto& f) {
                    // The write takes no bytes but reports no error either. The writer has to
                    // treat this as a failure, because repeating the call would never make
                    // progress.
                    f.write_budget_bytes = 0;
                    f.write_os_code = 0;
                  },
                  {CaptureErrorCode::FileWriteFailed, "failed to write whole buffer", Recovery::Retry}},
        FaultCase{"sync", [](auto& f) { f.sync_os_code = EIO; },
                  {CaptureErrorCode::FileWriteFailed, "Input/output error (os error 5)", Recovery::Retry}},
        FaultCase{"rename", [](auto& f) { f.rename_os_code = EXDEV; },
                  {CaptureErrorCode::FileWriteFailed, "Invalid cross-device link (os error 18)", Recovery::Retry}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(AtomicWrite, InterruptedWritesAreRepeated) {
  // Three write calls are interrupted before one goes through. An interruption isn't a failure,
  // and the full comparison shows that the repeats neither lose nor double any bytes.
  files_.faults.interrupted_writes = 3;
  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), sample_manifest(2)));
  EXPECT_EQ(read_file(manifest_path_), manifest_file_text(sample_manifest(2)));
}

TEST_F(AtomicWrite, PngTakesTheEncodedStreamThroughABuffer) {
  fs::path asset = folder_ / "asset-native-0001.png";
  std::string expected;
  // Records each piece in expected as it is written, so the file can be compared with exactly what
  // the encoder produced.
  auto encode = [&](json::Sink& sink) -> std::expected<void, std::string> {
    // An encoder writes many small pieces; the file should see few writes.
    for (int i = 0; i < 5000; ++i) {
      std::string piece = "chunk" + std::to_string(i);
      expected += piece;
      // An encoder reports its errors as text, so a failed write is passed on as the text of its
      // error.
      if (auto r = sink.write_all(piece); !r) return std::unexpected(r.error().text());
    }
    return {};
  };
  ASSERT_TRUE(write_png_atomically(files_, testing::in_its_folder(asset), encode));
  EXPECT_EQ(read_file(asset), expected);
  EXPECT_FALSE(fs::exists(folder_ / "asset-native-0001.png.tmp"));
  // The pieces add up to 43890 bytes, and 43890 / 8192 + 1 = 6. At most six writes may reach the
  // file for 5000 pieces, which holds only if they are gathered in a buffer.
  EXPECT_LE(files_.write_calls, expected.size() / 8192 + 1);
}

// An encoder hands back only a string, so the error code is worked out from the words: the
// system's text for a full disk gives DiskFull, and the other text gives FileWriteFailed.
TEST_F(AtomicWrite, PngEncoderFailuresGoThroughTheTextRuleAndLeaveNoTarget) {
  fs::path asset = folder_ / "asset-native-0001.png";
  auto refuse = [](const char* text) {
    // Fails before writing anything. It keeps only the pointer, which is fine because the texts
    // passed in are string literals.
    return [text](json::Sink&) -> std::expected<void, std::string> { return std::unexpected(std::string(text)); };
  };
  auto bad_size = refuse("Invalid image dimensions");
  auto full = refuse("No space left on device (os error 28)");

  auto first = write_png_atomically(files_, testing::in_its_folder(asset), bad_size);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(),
            (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "Invalid image dimensions", Recovery::Retry}));
  auto second = write_png_atomically(files_, testing::in_its_folder(asset), full);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, CaptureErrorCode::DiskFull);
  EXPECT_FALSE(fs::exists(asset));
  EXPECT_FALSE(fs::exists(folder_ / "asset-native-0001.png.tmp"));
}

TEST_F(AtomicWrite, JournalRewriteReplacesACutOffJournalWithWholeLines) {
  fs::path journal = folder_ / "journal.jsonl";
  std::vector<JournalRecord> records{testing::session_started_record(), testing::asset_committed_record(0),
                                     testing::state_changed_record(SessionStatus::Completed)};
  // One whole line, then the start of a second record with no end, as an append that was cut short
  // would leave it.
  write_file(journal, journal_line(records[0]) + "{\"type\":\"asset-comm");

  ASSERT_TRUE(rewrite_journal(files_, testing::in_its_folder(journal), records));

  // The rewritten journal is the lines of all the records joined as they are. Nothing of the old
  // file is kept, not even its intact first line.
  std::string expected;
  for (const JournalRecord& r : records) expected += journal_line(r);
  EXPECT_EQ(read_file(journal), expected);
  EXPECT_FALSE(fs::exists(folder_ / "journal.jsonl.tmp"));
}

TEST_F(AtomicWrite, AManifestLongerThanItsBoundIsRefusedAndTheOldOneStays) {
  write_file(manifest_path_, "old manifest");
  const NativeCaptureManifestV1 manifest = sample_manifest(3);
  const std::uint64_t length = manifest_file_text(manifest).size();

  CaptureFileBounds bounds;
  // One byte less than the document needs. The same write passes below with the bound equal to the
  // length, so the bound itself is still allowed.
  bounds.manifest_bytes = length - 1;
  auto refused = write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), manifest, bounds);
  ASSERT_FALSE(refused);
  // The refusal looks like the system's own error for a file that is too large, so callers handle
  // it as they do other failed writes.
  EXPECT_EQ(refused.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "File too large (os error 27)",
                                                  Recovery::Retry}));
  EXPECT_EQ(read_file(manifest_path_), "old manifest");
  EXPECT_FALSE(fs::exists(manifest_sibling_));

  bounds.manifest_bytes = length;
  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(manifest_path_), manifest, bounds));
  EXPECT_EQ(read_file(manifest_path_), manifest_file_text(manifest));
}

TEST_F(AtomicWrite, AJournalRewriteLongerThanItsBoundIsRefusedAndTheOldOneStays) {
  fs::path journal = folder_ / "journal.jsonl";
  std::vector<JournalRecord> records{testing::session_started_record(), testing::asset_committed_record(0)};
  write_file(journal, journal_line(records[0]));
  CaptureFileBounds bounds;
  // Each line fits the bound alone, but the two together are one byte over. The bound therefore
  // applies to the whole journal and not to single records.
  bounds.journal_bytes = journal_line(records[0]).size() + journal_line(records[1]).size() - 1;

  auto refused = rewrite_journal(files_, testing::in_its_folder(journal), records, bounds);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "File too large (os error 27)");
  // The old journal, with its single record, must still be there unchanged.
  EXPECT_EQ(read_file(journal), journal_line(records[0]));
  EXPECT_FALSE(fs::exists(folder_ / "journal.jsonl.tmp"));
}

// Desktop and device capture write their screenshots and journal lines the
// same way: a folder of the session swapped for a link fails the write with
// the record of a link in the file's own place, and the folder the link
// leads to receives neither the file nor its temporary sibling.
TEST_F(AtomicWrite, AFolderOfTheSessionSwappedForALinkFailsTheWriteAndNothingLandsOutside) {
  const fs::path session = folder_ / "session";
  const fs::path outside = folder_ / "outside";
  fs::create_directories(session / "deep");
  fs::create_directories(outside);
  // One link stands directly below the session and the other one level deeper, behind a real
  // folder. Checking only the first folder on the way would miss the second.
  fs::create_symlink(outside, session / "assets");
  fs::create_symlink(outside, session / "deep" / "clips");
  const CaptureCommandError link_on_the_way{CaptureErrorCode::FileWriteFailed,
                                            "Too many levels of symbolic links (os error 40)", Recovery::Retry};
  auto png = [](json::Sink& sink) -> std::expected<void, std::string> {
    if (auto r = sink.write_all("png"); !r) return std::unexpected(r.error().text());
    return {};
  };
  // The root and the path below it are passed separately, and in all three calls the link lies in
  // the part below the root.
  const auto in_assets = write_png_atomically(files_, {platform::FolderRoot::not_held(session), "assets/asset-native-0001.png"}, png);
  const auto deeper = write_clip_index(files_, {platform::FolderRoot::not_held(session), "deep/clips/clips.json"}, {});
  // An append has no temporary sibling, yet it must refuse the link with the same error as the two
  // atomic writes.
  const auto journal =
      append_journal_record(files_, {platform::FolderRoot::not_held(session), "assets/journal.jsonl"}, testing::session_started_record());
  for (const auto* result : {&in_assets, &deeper, &journal}) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), link_on_the_way);
  }
  // An error alone would not be enough: a file or sibling could have been created behind the link
  // before the failure, so the outside folder is checked as well.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(files_.renamed_to.empty());
}

}  // namespace
}  // namespace larkpin::capture_folder
