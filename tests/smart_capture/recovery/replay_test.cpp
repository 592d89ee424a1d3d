// How a session folder is judged from its journal and its screenshots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/utf8_lossy.h"
#include "capture_folder/sample_capture.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/journal_replay.h"
#include "smart_capture/recovery/session_folder.h"

namespace larkpin::smart_capture {
namespace {

using capture_records::SessionStatus;
using testing::kSessionId;

// Each test starts from a folder whose two screenshots are on disk but whose journal is not yet
// written, so it can edit builder_.records first and call write_journal when the damage is in
// place. Tests address records by position, so the order in SetUp matters: 0 header, 1 Ready, 2
// first asset, 3 Recording, 4 second asset, 5 step.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_.folder = scratch_ / kSessionId;
    builder_.started();
    builder_.state(SessionStatus::Ready);
    builder_.asset(0);
    builder_.state(SessionStatus::Recording);
    builder_.asset(1);
    builder_.step(0);
  }
  JournalReplay replay(std::string_view id = kSessionId) {
    return replay_journal(files_, platform::FolderRoot::not_held(builder_.folder), id, std::chrono::system_clock::now());
  }
  testing::ScratchFolder scratch_;
  testing::SessionFolderBuilder builder_;
  platform::PosixFileSystem files_;
};

TEST_F(Replay, AHealthyInterruptedSessionRebuildsItsManifest) {
  builder_.write_journal();
  JournalReplay r = replay();
  EXPECT_FALSE(r.session.corrupt);
  EXPECT_EQ(r.session.status, SessionStatus::Recording);
  EXPECT_EQ(r.session.asset_count, 2u);
  EXPECT_EQ(r.session.step_count, 1u);
  EXPECT_EQ(r.session.directory, builder_.folder.string());
  EXPECT_EQ(r.records.size(), 6u);
  ASSERT_TRUE(r.manifest);
  EXPECT_EQ(r.manifest->session_id, kSessionId);
  EXPECT_EQ(r.manifest->assets.size(), 2u);
  EXPECT_EQ(r.manifest->steps.size(), 1u);
}

// Both screenshots are on disk here, yet the asset count is 0 and no manifest is built: without a
// journal, files under assets/ count for nothing.
TEST_F(Replay, AFolderWithoutJournalIsCorruptAndFailed) {
  std::filesystem::create_directories(builder_.folder);
  JournalReplay r = replay();
  EXPECT_TRUE(r.session.corrupt);
  EXPECT_EQ(r.session.status, SessionStatus::Failed);
  EXPECT_EQ(r.session.asset_count, 0u);
  EXPECT_FALSE(r.manifest);
}

// One ending, appended as is after the six intact records, with the verdict it must bring. The
// name serves the failure message and, cleaned up, the test's own name.
struct Damage {
  const char* name;
  std::string extra;
  bool corrupt;
};

class JournalDamage : public Replay, public ::testing::WithParamInterface<Damage> {};

// The intact journal ends in a line feed, so extra starts a new line. A last line without a line
// feed may be a write that never finished and is forgiven; the same broken text followed by a line
// feed counts as a finished line and makes the journal corrupt.
TEST_P(JournalDamage, OnlyACutOffLastLineIsForgiven) {
  builder_.write_journal(GetParam().extra);
  EXPECT_EQ(replay().session.corrupt, GetParam().corrupt) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JournalDamage,
    ::testing::Values(Damage{"cut-off last line", "{\"type\":\"state-chan", false},
                      Damage{"carriage return before the line feed", "{\"type\":\"state-changed\",\"status\":\"paused\"}\r\n", false},
                      Damage{"damaged line with its line feed", "{\"type\":\"state-chan\n", true},
                      Damage{"empty line", "\n{\"type\":\"state-changed\",\"status\":\"paused\"}\n", true},
                      Damage{"line of a carriage return", "\r\n", true},
                      Damage{"second header",
                             capture_records::journal_line(testing::session_started_record()), true}),
    [](const auto& info) {
      // GoogleTest takes only ASCII letters, digits and underscores in these names, so "cut-off
      // last line" becomes cut_off_last_line. The cast matters because isalnum is undefined for a
      // negative char.
      std::string name = info.param.name;
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// header refers into builder_.records, so each change shows in the next write_journal. The version
// goes back to 1 before the id changes, which leaves the id as the only fault in the second
// reading.
TEST_F(Replay, TheHeaderMustNameThisSessionInVersionOne) {
  auto& header = std::get<capture_records::SessionStarted>(builder_.records[0].value);
  header.protocol_version = 2;
  builder_.write_journal();
  EXPECT_TRUE(replay().session.corrupt);
  header.protocol_version = 1;
  header.session_id = "00000000-0000-0000-0000-000000000000";
  builder_.write_journal();
  EXPECT_TRUE(replay().session.corrupt);
}

// The id differs from the journal's only in the case of its letters; ids are compared as text, not
// as UUID values.
TEST_F(Replay, AnUpperCaseIdDoesNotMatchTheJournal) {
  builder_.write_journal();
  EXPECT_TRUE(replay("5F0C8A7E-3B2D-4C1A-9E8F-0123456789AB").session.corrupt);
}

TEST_F(Replay, AScreenshotChangedAfterItsCommitIsCorrupt) {
  builder_.write_journal();
  // The journal holds the hash of png-1, taken when SetUp committed the second asset, so one added
  // byte is enough to condemn the session.
  testing::write_file(builder_.folder / "assets/asset-native-0001.png", "png-1!");
  EXPECT_TRUE(replay().session.corrupt);
}

struct AssetPath {
  const char* file_path;
  bool corrupt;
};

class AssetPaths : public Replay, public ::testing::WithParamInterface<AssetPath> {};

// The paths that lead out of assets/ reach a file with the committed bytes,
// so only the path test can refuse them.
TEST_P(AssetPaths, OnlyPlainNamesUnderAssetsPass) {
  testing::write_file(builder_.folder.parent_path() / "outside.png", "png-1");
  testing::write_file(builder_.folder / "other/asset.png", "png-1");
  auto& asset = std::get<capture_records::AssetCommitted>(builder_.records[4].value).asset;
  asset.file_path = GetParam().file_path;
  builder_.write_journal();
  EXPECT_EQ(replay().session.corrupt, GetParam().corrupt) << GetParam().file_path;
}

// The verdict is on how the path is written, not just on where it leads.
// assets/../assets/asset-native-0001.png reaches the committed file and is still refused for its
// "..", as is a leading "./" or a trailing "/.", while a "." or a doubled slash right after assets
// passes.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetPaths,
    ::testing::Values(AssetPath{"assets/asset-native-0001.png", false},
                      AssetPath{"assets/./asset-native-0001.png", false},
                      AssetPath{"assets/././asset-native-0001.png", false},
                      AssetPath{"assets//asset-native-0001.png", false},
                      AssetPath{"./assets/asset-native-0001.png", true},
                      AssetPath{"assets/asset-native-0001.png/.", true},
                      AssetPath{"assets/../assets/asset-native-0001.png", true},
                      AssetPath{"assets/./../assets/asset-native-0001.png", true},
                      AssetPath{"../outside.png", true},
                      AssetPath{"assets/../../outside.png", true},
                      AssetPath{"other/asset.png", true},
                      AssetPath{"/etc/hostname", true}),
    [](const auto& info) {
      std::string name = info.param.file_path;
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      // The suffix puts the expected verdict in the test's name. Each slash or dot gives its own
      // underscore, which keeps assets//, assets/./ and assets/././ apart as two, three and five
      // underscores.
      return name + (info.param.corrupt ? "_is_corrupt" : "_passes");
    });

// The link's target holds the committed bytes, so the hash would match if the link were followed;
// being a link is the only difference from the healthy folder.
TEST_F(Replay, AScreenshotThatIsALinkIsNotTheCommittedFile) {
  builder_.write_journal();
  std::filesystem::path target = builder_.folder.parent_path() / "elsewhere.png";
  testing::write_file(target, "png-1");
  std::filesystem::remove(builder_.folder / "assets/asset-native-0001.png");
  std::filesystem::create_symlink(target, builder_.folder / "assets/asset-native-0001.png");
  EXPECT_TRUE(replay().session.corrupt);
}

// Step 1 names two images that are both committed, so nothing is dangling; the fault is that the
// chain starts at index 1 with step 0 taken away.
TEST_F(Replay, StepsMustChainTheAssetsInOrder) {
  builder_.records.pop_back();
  builder_.asset(2);
  builder_.step(1);  // from the second image to the third, but no first step
  builder_.write_journal();
  EXPECT_TRUE(replay().session.corrupt);
}

TEST_F(Replay, AJournalWithoutAnyAssetIsCorrupt) {
  // Header, Ready and Recording remain. The step goes along with the assets, since a step naming
  // missing images would be a second fault.
  builder_.records = {builder_.records[0], builder_.records[1], builder_.records[3]};
  builder_.write_journal();
  EXPECT_TRUE(replay().session.corrupt);
}

// Age is taken from the folder's modification time against the now passed in. That now is read
// once, so the limit can be hit exactly: 30 × 24 × 3600 = 2,592,000 s is not yet older, one
// millisecond more is. The journal is written first because creating a file in the folder would
// renew its time.
TEST_F(Replay, ThirtyDaysExactlyIsNotOlderThanThirtyDays) {
  builder_.write_journal();
  auto now = std::chrono::system_clock::now();
  auto set_mtime = [&](std::chrono::system_clock::time_point when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, builder_.folder.c_str(), times, 0), 0);
  };
  set_mtime(now - std::chrono::seconds(2'592'000));
  EXPECT_FALSE(replay_journal(files_, platform::FolderRoot::not_held(builder_.folder), kSessionId, now).session.older_than_30_days);
  set_mtime(now - std::chrono::seconds(2'592'000) - std::chrono::milliseconds(1));
  EXPECT_TRUE(replay_journal(files_, platform::FolderRoot::not_held(builder_.folder), kSessionId, now).session.older_than_30_days);
  // A folder dated 60 days ahead has a negative age, which must not turn into a huge one.
  set_mtime(now + std::chrono::hours(24 * 60));
  EXPECT_FALSE(replay_journal(files_, platform::FolderRoot::not_held(builder_.folder), kSessionId, now).session.older_than_30_days);
}

// The listing tells a completed session from the end of its journal; it
// must name the status a whole reading gives, whatever damage follows.
TEST(LastRecordedStatus, IsTheStatusOfTheWholeReading) {
  using capture_records::journal_line;
  const std::string header = journal_line(testing::session_started_record());
  const std::string asset = journal_line(testing::asset_committed_record(0));
  const std::string completed = journal_line(testing::state_changed_record(SessionStatus::Completed));
  const std::string recording = journal_line(testing::state_changed_record(SessionStatus::Recording));
  const std::string bare_completed = completed.substr(0, completed.size() - 1);
  const std::vector<std::pair<const char*, std::string>> journals = {
      {"empty", ""},
      {"a header only", header},
      {"completed last", header + recording + asset + completed},
      {"completed, then assets", header + completed + asset + asset},
      {"completed without its LF", header + recording + bare_completed},
      {"completed, then a record cut off", header + completed + "{\"type\":\"state-cha"},
      {"completed, then a damaged line", header + completed + "{\"type\":\"state-changed\"\n"},
      {"completed with CR LF, then blank lines", header + bare_completed + "\r\n\n\r\n"},
      {"recording after completed", header + completed + recording},
      {"a lone LF", "\n"},
      {"a lone CR", "\r"},
      {"completed after a lone LF", "\n" + completed},
      {"a state record that names no status", header + "{\"type\":\"state-changed\",\"status\":\"done\"}\n"},
  };
  // read_journal is the yardstick, so no status is written out per case. The two checks after the
  // loop pin real values, in case both functions agree on a wrong one.
  for (const auto& [name, text] : journals) {
    EXPECT_EQ(last_recorded_status(text), read_journal(text, kSessionId).status) << name;
  }
  EXPECT_EQ(last_recorded_status(header + completed + asset), SessionStatus::Completed);
  EXPECT_EQ(last_recorded_status(header + completed + recording), SessionStatus::Recording);
}

enum class WithRecords { Yes, No };

// With WithRecords::No the reading must have left its records out, while the other fields still
// match in full.
void expect_same_reading(const JournalReading& read, const JournalReading& expected, const std::string& name,
                         WithRecords records = WithRecords::Yes) {
  if (records == WithRecords::Yes) {
    EXPECT_EQ(read.records, expected.records) << name;
  } else {
    EXPECT_TRUE(read.records.empty()) << name;
  }
  EXPECT_EQ(read.header, expected.header) << name;
  EXPECT_EQ(read.assets, expected.assets) << name;
  EXPECT_EQ(read.steps, expected.steps) << name;
  EXPECT_EQ(read.status, expected.status) << name;
  EXPECT_EQ(read.corrupt, expected.corrupt) << name;
}

// The journal file is read in pieces, a line at a time, and the listing looks
// at its last 64 KiB first; each must still give what the reading of the
// whole text gives: lines and characters cut by the pieces, bytes that are no
// UTF-8 far from the start (the whole text then reads as empty), and state
// records before the last 64 KiB.
TEST(JournalFile, ReadsAsItsWholeTextReads) {
  using capture_records::journal_line;
  testing::ScratchFolder scratch;
  platform::PosixFileSystem files;
  auto long_started = testing::session_started_record();
  auto& started = std::get<capture_records::SessionStarted>(long_started.value);
  started.session_id = kSessionId;
  // Three bytes a character: every piece boundary falls inside one sooner or later.
  for (int i = 0; i < 60000; ++i) started.title += "화";
  // The title is 60,000 × 3 = 180,000 bytes, so this one line is longer than the 65,536 bytes
  // looked at first. It must be made before the title is shortened, since started refers into the
  // same record.
  const std::string long_header = journal_line(long_started);
  started.title = "화면";
  const std::string header = journal_line(long_started);
  const std::string recording = journal_line(testing::state_changed_record(SessionStatus::Recording));
  const std::string completed = journal_line(testing::state_changed_record(SessionStatus::Completed));
  std::string assets;
  // At least 200,000 bytes, more than three times 64 KiB, so that anything placed before them lies
  // outside the tail.
  for (std::uint64_t k = 0; assets.size() < 200'000; ++k) assets += journal_line(testing::asset_committed_record(k));
  const std::string cut_off = "{\"type\":\"state-cha";
  // In the case with the line longer than 64 KiB, no line starts within the tail, so completed can
  // be found only further back. Where a stray byte precedes the assets, the tail ends in completed
  // although the whole text is not UTF-8.
  const std::vector<std::pair<const char*, std::string>> journals = {
      {"empty", ""},
      {"a title across pieces", long_header + recording + assets},
      {"completed after 200 KB of records", header + recording + assets + completed},
      {"completed, then 200 KB of records", header + completed + assets},
      {"recording, then 200 KB of records", header + recording + assets},
      {"completed, then a line longer than 64 KiB", header + completed + long_header},
      {"completed in a line of its own after 200 KB without a line end", header + assets + completed.substr(0, completed.size() - 1)},
      {"a record cut off after 200 KB", header + recording + assets + cut_off},
      {"the same record with its line feed", header + recording + assets + cut_off + "\n" + completed},
      {"an empty line far back", header + "\n" + assets + recording},
      {"CR LF line ends", header + recording.substr(0, recording.size() - 1) + "\r\n" + assets},
      {"a lone CR", "\r"},
      {"a byte that is no UTF-8 after 200 KB", header + recording + assets + "\xff\n"},
      {"a byte that is no UTF-8 in a completed journal", header + "\xc3\n" + assets + completed},
      {"a surrogate in the title", header + recording + "{\"type\":\"x\xed\xa0\x80\"}\n"},
      {"an overlong slash", header + recording + "\xc0\xaf\n"},
      {"a character cut off at the end", header + recording + "\xed\x95"},
  };
  const std::filesystem::path folder = scratch / kSessionId;
  std::filesystem::create_directories(folder);
  for (const auto& [name, text] : journals) {
    testing::write_file(folder / "journal.jsonl", text);
    // The text as the whole-file reading took it: empty unless UTF-8.
    const std::string taken = utf8_lossy(text) == text ? text : "";
    const JournalReading expected = read_journal(taken, kSessionId);
    expect_same_reading(read_journal_file(files, platform::FolderRoot::not_held(folder), kSessionId), expected, name);
    auto unfinished = read_unfinished_journal(files, platform::FolderRoot::not_held(folder), kSessionId);
    // An empty result stands for a completed session. It must come exactly when the whole text
    // says so, also where the tail alone suggests otherwise.
    ASSERT_EQ(unfinished.has_value(), last_recorded_status(taken) != SessionStatus::Completed) << name;
    if (unfinished) expect_same_reading(*unfinished, expected, name, WithRecords::No);
  }
}

}  // namespace
}  // namespace larkpin::smart_capture
