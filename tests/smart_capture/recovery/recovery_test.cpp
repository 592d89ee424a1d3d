// Listing, keeping and deleting interrupted sessions under a capture root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture_folder/capture_removal.h"
#include "capture_folder/sample_capture.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/recovery.h"
#include "smart_capture/recovery/session_folder.h"
#include "support/padded_manifest.h"
#include "support/peak_memory.h"

namespace larkpin::smart_capture {
namespace {

using capture_records::JournalRecord;
using capture_records::SessionStatus;
namespace fs = std::filesystem;

class Recovery : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_ / "captures"; }
  RecoveryContext context() const { return RecoveryContext{root(), open_folders_, std::chrono::system_clock::now()}; }

  // An interrupted session: two images, one step, last state recording.
  testing::SessionFolderBuilder session(const std::string& id) {
    testing::SessionFolderBuilder b;
    b.folder = root() / id;
    b.session_id = id;
    b.started();
    b.state(SessionStatus::Ready);
    b.asset(0);
    b.state(SessionStatus::Recording);
    b.asset(1);
    b.step(0);
    return b;
  }

  testing::ScratchFolder scratch_;
  platform::PosixFileSystem files_;
  std::vector<fs::path> open_folders_;
};

std::vector<std::string> ids(const std::vector<capture_records::RecoverableSession>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.session_id);
  return out;
}

bool is_listed(platform::FileSystem& files, const RecoveryContext& context, const std::string& id) {
  auto listed = recoverable_sessions(files, context);
  return listed && std::ranges::count(ids(*listed), id) == 1;
}

TEST_F(Recovery, ListsUnfinishedSessionFoldersSortedAsTexts) {
  session("b0000000-0000-4000-8000-000000000000").write_journal();
  session("10000000-0000-4000-8000-000000000000").write_journal();
  session("B0000000-0000-4000-8000-000000000000").write_journal();
  auto done = session("20000000-0000-4000-8000-000000000000");
  done.state(SessionStatus::Completed);
  done.write_journal();
  fs::create_directories(root() / "not-a-session");
  fs::create_directories(root() / "30000000-0000-4000-8000-000000000000");  // no journal
  testing::write_file(root() / "40000000-0000-4000-8000-000000000000", "a file, not a folder");
  fs::create_directory_symlink(root() / "10000000-0000-4000-8000-000000000000",
                               root() / "50000000-0000-4000-8000-000000000000");

  auto listed = recoverable_sessions(files_, context());
  ASSERT_TRUE(listed);
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"10000000-0000-4000-8000-000000000000",
                                                    "30000000-0000-4000-8000-000000000000",
                                                    "B0000000-0000-4000-8000-000000000000",
                                                    "b0000000-0000-4000-8000-000000000000"}));
  const auto& empty = (*listed)[1];
  EXPECT_TRUE(empty.corrupt);
  EXPECT_EQ(empty.status, SessionStatus::Failed);
  EXPECT_EQ(empty.asset_count, 0u);
  EXPECT_FALSE((*listed)[0].corrupt);
  // The upper-case folder's journal names it in upper case, so it reads back whole.
  EXPECT_FALSE((*listed)[2].corrupt);
}

TEST_F(Recovery, AMissingRootListsNothingAndASettingsFailureIsReported) {
  auto listed = recoverable_sessions(files_, context());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  RecoveryContext broken{std::unexpected(std::string("unknown path")), {}, std::chrono::system_clock::now()};
  auto failed = recoverable_sessions(files_, broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::FileWriteFailed, "unknown path", capture_records::Recovery::Retry}));
}

TEST_F(Recovery, PreserveRebuildsTheManifestAndClosesTheJournal) {
  auto b = session(testing::kSessionId);
  b.write_journal("{\"type\":\"step-comm");  // cut off by the crash
  auto path = preserve_recovered_capture(files_, context(), testing::kSessionId);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, (b.folder / "recovered-partial.json").string());

  auto manifest_value = json::parse_value(testing::read_file(b.folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest_value);
  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(*manifest_value);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->assets.size(), 2u);
  EXPECT_EQ(manifest->steps.size(), 1u);
  EXPECT_EQ(testing::read_file(b.folder / "recovered-partial.json"),
            capture_records::recovered_partial_text({testing::kSessionId, SessionStatus::Completed, 2, 1,
                                                     b.folder.string(), false, false}));
  // Every record read is written again, the cut-off fragment is gone, "completed" closes it.
  std::string expected;
  for (const auto& r : b.records) expected += capture_records::journal_line(r);
  expected += "{\"type\":\"state-changed\",\"status\":\"completed\"}\n";
  EXPECT_EQ(testing::read_file(b.folder / "journal.jsonl"), expected);

  auto listed = recoverable_sessions(files_, context());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

// Keep writes four of the capture's files, each through its temporary
// sibling. A link left at a temporary name goes, unfollowed; a folder or a
// FIFO there stays, and the keep names it, until it is moved.
TEST_F(Recovery, KeepGoesPastALinkAtEachTemporaryNameAndNamesAnythingElseThere) {
  struct Planting {
    const char* name;
    void (*plant)(const fs::path& at, const fs::path& victim);
    bool occupies;
  };
  const Planting plantings[] = {
      {"a link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }, false},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true},
  };
  const fs::path victim = scratch_ / "victim.json";
  for (const char* temporary : {"manifest-v1.json.tmp", "clips.json.tmp", "recovered-partial.json.tmp", "journal.jsonl.tmp"}) {
    for (const Planting& p : plantings) {
      SCOPED_TRACE(std::string(p.name) + " at " + temporary);
      fs::remove_all(root());
      testing::write_file(victim, "[\"someone else's\"]");
      auto b = session(testing::kSessionId);
      b.write_journal();
      fs::create_directories(b.folder / "clips");  // a video capture's, so clips.json is written too
      const fs::path at = b.folder / temporary;
      p.plant(at, victim);

      auto kept = preserve_recovered_capture(files_, context(), testing::kSessionId);
      EXPECT_EQ(testing::read_file(victim), "[\"someone else's\"]");
      if (!p.occupies) {
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
        EXPECT_EQ(testing::read_file(b.folder / "clips.json"), "[]\n");
        EXPECT_FALSE(is_listed(files_, context(), testing::kSessionId));
        continue;
      }
      ASSERT_FALSE(kept);
      EXPECT_EQ(kept.error(), (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::FileWriteFailed,
                                                                    at.string() + ": File exists (os error 17)",
                                                                    capture_records::Recovery::Retry}));
      EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << "stays as it was";
      EXPECT_TRUE(is_listed(files_, context(), testing::kSessionId));
      fs::remove_all(at);
      kept = preserve_recovered_capture(files_, context(), testing::kSessionId);
      ASSERT_TRUE(kept) << kept.error().message;
      EXPECT_EQ(testing::read_file(b.folder / "clips.json"), "[]\n");
      EXPECT_FALSE(is_listed(files_, context(), testing::kSessionId));
    }
  }
}

TEST_F(Recovery, PreserveRefusesADamagedSessionAndWritesNothing) {
  auto b = session(testing::kSessionId);
  b.write_journal();
  testing::write_file(b.folder / "assets/asset-native-0000.png", "changed");
  auto result = preserve_recovered_capture(files_, context(), testing::kSessionId);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), capture_records::CaptureCommandError::invalid_state(kCorruptSessionMessage));
  EXPECT_FALSE(fs::exists(b.folder / "manifest-v1.json"));
  EXPECT_FALSE(fs::exists(b.folder / "recovered-partial.json"));
}

TEST_F(Recovery, SessionIdsAreResolvedAsTheListingNamesThem) {
  session(testing::kSessionId).write_journal();
  std::string braces = std::string("{") + testing::kSessionId + "}";
  EXPECT_EQ(resolve_recovery_session(files_, context(), "nope").error(), capture_records::CaptureCommandError::invalid_state(kInvalidSessionIdMessage));
  EXPECT_EQ(resolve_recovery_session(files_, context(), "00000000-0000-4000-8000-000000000000").error(),
            capture_records::CaptureCommandError::invalid_state(kSessionNotFoundMessage));
  EXPECT_EQ(*resolve_recovery_session(files_, context(), braces), root() / testing::kSessionId);
  // The upper-case form finds the folder, but the journal names the lower-case id.
  auto upper = preserve_recovered_capture(files_, context(), "5F0C8A7E-3B2D-4C1A-9E8F-0123456789AB");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().message, kCorruptSessionMessage);

  auto listed_braces = session(braces);
  listed_braces.write_journal();
  EXPECT_EQ(*resolve_recovery_session(files_, context(), braces), root() / braces);
  EXPECT_TRUE(preserve_recovered_capture(files_, context(), braces));
}

TEST_F(Recovery, DiscardDeletesTheFolderButNeverALinkedOneOrTheOpenSession) {
  auto b = session(testing::kSessionId);
  b.write_journal();
  fs::path elsewhere = scratch_ / "elsewhere";
  fs::create_directories(elsewhere);
  testing::write_file(elsewhere / "keep.txt", "keep");
  std::string linked = "60000000-0000-4000-8000-000000000000";
  fs::create_directory_symlink(elsewhere, root() / linked);
  fs::create_directory_symlink(elsewhere, b.folder / "assets" / "link-inside");

  EXPECT_EQ(discard_recovered_capture(files_, context(), linked).error(), capture_records::CaptureCommandError::invalid_state(kSessionNotFoundMessage));
  // Any folder in progress, the desktop's or a device's.
  open_folders_ = {root() / "70000000-0000-4000-8000-000000000000", b.folder};
  EXPECT_EQ(discard_recovered_capture(files_, context(), testing::kSessionId).error(),
            capture_records::CaptureCommandError::invalid_state(kSessionInProgressMessage));
  EXPECT_EQ(preserve_recovered_capture(files_, context(), testing::kSessionId).error(),
            capture_records::CaptureCommandError::invalid_state(kSessionInProgressMessage));
  open_folders_.clear();
  ASSERT_TRUE(discard_recovered_capture(files_, context(), testing::kSessionId));
  // The link is none of the capture's files, so it stays with its folders.
  EXPECT_EQ(fs::read_symlink(b.folder / "assets" / "link-inside"), elsewhere);
  EXPECT_FALSE(fs::exists(b.folder / "journal.jsonl"));
  EXPECT_FALSE(fs::exists(b.folder / "assets" / "asset-native-0000.png"));
  EXPECT_EQ(testing::read_file(elsewhere / "keep.txt"), "keep");
}

// The discard reads the asset paths a manifest names without its value tree,
// which for this one, well within its bound, would take some 21 times its size.
TEST_F(Recovery, DiscardReadsAHugeManifestInAFewTimesItsSize) {
  auto b = session(testing::kSessionId);
  b.write_journal();
  capture_records::NativeCaptureManifestV1 manifest;
  manifest.assets.emplace_back().file_path = "assets/diagram.png";
  testing::write_file(b.folder / "assets" / "diagram.png", "named by the manifest alone");
  const std::uint64_t file_bytes =
      test_support::write_padded_object(b.folder / "manifest-v1.json", capture_records::manifest_file_text(manifest), 16u << 20);

  std::expected<void, capture_records::CaptureCommandError> discarded;
  const std::uint64_t growth_bytes =
      test_support::peak_growth_bytes([&] { discarded = discard_recovered_capture(files_, context(), testing::kSessionId); });

  ASSERT_TRUE(discarded);
  EXPECT_FALSE(fs::exists(b.folder)) << "the file only the manifest names goes with the capture";
  if (test_support::kPeakMemoryMeaningful) {
    EXPECT_LT(growth_bytes, 4 * file_bytes) << "peak resident memory grew by " << (growth_bytes >> 20) << " MiB for "
                                            << (file_bytes >> 20) << " MiB";
  }
}

// The page lists at start-up and whenever the window comes back, so the
// listing must not grow with every capture the user ever finished.
TEST_F(Recovery, ListingOpensNoScreenshotOfACompletedSession) {
  auto done = session("20000000-0000-4000-8000-000000000000");
  done.state(SessionStatus::Completed);
  done.write_journal();
  // Completed, then changed on the disk: finished captures are not judged at all.
  testing::write_file(done.folder / "assets/asset-native-0001.png", "changed since");
  session("10000000-0000-4000-8000-000000000000").write_journal();

  fakes::FakeFileSystem counting(files_);
  auto listed = recoverable_sessions(counting, context());
  ASSERT_TRUE(listed);
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"10000000-0000-4000-8000-000000000000"}));
  EXPECT_FALSE((*listed)[0].corrupt);
  std::vector<fs::path> expected_reads = {
      root() / "10000000-0000-4000-8000-000000000000/journal.jsonl",
      root() / "10000000-0000-4000-8000-000000000000/assets/asset-native-0000.png",
      root() / "10000000-0000-4000-8000-000000000000/assets/asset-native-0001.png",
      root() / "20000000-0000-4000-8000-000000000000/journal.jsonl",
  };
  std::sort(counting.opened_for_reading.begin(), counting.opened_for_reading.end());
  std::sort(expected_reads.begin(), expected_reads.end());
  EXPECT_EQ(counting.opened_for_reading, expected_reads);
}

// A journal that something made huge, here 200 MB of well-formed step
// lines, is listed as one that cannot be read (corrupt, failed, no assets or
// steps) without being read, while the page waits for the listing at start-up.
TEST_F(Recovery, AJournalPastItsBoundIsListedAsUnreadableAtOnce) {
  auto huge = session("10000000-0000-4000-8000-000000000000");
  huge.write_journal();
  {
    std::string block;
    const std::string line = capture_records::journal_line(huge.records.back());
    while (block.size() < (1u << 20)) block += line;
    std::ofstream journal(huge.folder / "journal.jsonl", std::ios::binary | std::ios::app);
    for (std::uint64_t written = 0; written < 200'000'000; written += block.size()) journal << block;
  }
  ASSERT_GT(fs::file_size(huge.folder / "journal.jsonl"), 200'000'000u);
  session("20000000-0000-4000-8000-000000000000").write_journal();

  test_support::reset_peak_resident_bytes();
  const std::uint64_t resident_before = test_support::peak_resident_bytes();
  const auto started = std::chrono::steady_clock::now();
  auto listed = recoverable_sessions(files_, context());
  const auto took = std::chrono::steady_clock::now() - started;
  const std::uint64_t growth_bytes = test_support::peak_resident_bytes() - resident_before;

  ASSERT_TRUE(listed);
  ASSERT_EQ(ids(*listed), (std::vector<std::string>{"10000000-0000-4000-8000-000000000000",
                                                    "20000000-0000-4000-8000-000000000000"}));
  const auto& unreadable = (*listed)[0];
  EXPECT_TRUE(unreadable.corrupt);
  EXPECT_EQ(unreadable.status, SessionStatus::Failed);
  EXPECT_EQ(unreadable.asset_count, 0u);
  EXPECT_EQ(unreadable.step_count, 0u);
  EXPECT_FALSE((*listed)[1].corrupt) << "the session beside it is judged as ever";
  // Reading the file alone takes longer than this on a loaded machine; the
  // listing that refuses it takes milliseconds.
  EXPECT_LT(took, std::chrono::seconds(2));
  if (test_support::kPeakMemoryMeaningful) {
    ASSERT_GT(resident_before, 0u);
    EXPECT_LT(growth_bytes, 64u << 20) << "peak resident memory grew by " << (growth_bytes >> 20) << " MiB";
  }
}

// The system would read the root only up to the NUL and act on another folder.
TEST_F(Recovery, ACaptureRootHoldingANulIsRefusedNotCutShort) {
  auto b = session(testing::kSessionId);
  b.write_journal();
  const fs::path cut(root().native() + std::string(1, '\0') + "elsewhere");
  RecoveryContext nul_root{cut, {}, std::chrono::system_clock::now()};

  auto listed = recoverable_sessions(files_, nul_root);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "file name contained an unexpected NUL byte");
  EXPECT_EQ(discard_recovered_capture(files_, nul_root, testing::kSessionId).error(),
            capture_records::CaptureCommandError::invalid_state(kSessionNotFoundMessage));
  EXPECT_EQ(preserve_recovered_capture(files_, nul_root, testing::kSessionId).error(),
            capture_records::CaptureCommandError::invalid_state(kSessionNotFoundMessage));
  EXPECT_TRUE(fs::exists(b.folder / "journal.jsonl"));
  EXPECT_FALSE(fs::exists(b.folder / "manifest-v1.json"));
}

TEST_F(Recovery, AnUnreadableRootEndsTheListingWithItsError) {
  session(testing::kSessionId).write_journal();
  fakes::FakeFileSystem failing(files_);
  failing.faults.list_directory_os_code = EIO;
  auto listed = recoverable_sessions(failing, context());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "Input/output error (os error 5)");
}

// The files a user keeps beside a capture in its folder, one of them among
// the capture's screenshots.
const std::vector<std::pair<std::string, std::string>> kUsersFiles = {
    {"thesis.odt", "chapter one"}, {"notes/a.txt", "a note"}, {"assets/diagram.png", "mine"}};
const std::vector<std::string> kUsersTree = {"assets", "assets/diagram.png", "notes", "notes/a.txt", "thesis.odt"};

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, bytes);
}

// Where the user keeps them: one among the screenshots keeps assets/ from
// being removed; with all of them at the folder's top it is emptied last.
struct UsersFiles {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> tree;
};
const UsersFiles kUsersLayouts[] = {
    {"one among the screenshots", kUsersFiles, kUsersTree},
    {"all at the folder's top", {{"thesis.odt", "chapter one"}, {"notes/a.txt", "a note"}}, {"notes", "notes/a.txt", "thesis.odt"}},
};

void put_users_files(const fs::path& folder, const UsersFiles& users = kUsersLayouts[0]) {
  for (const auto& [name, bytes] : users.files) put_file(folder / name, bytes);
}

void expect_users_files(const fs::path& folder, const UsersFiles& users = kUsersLayouts[0]) {
  for (const auto& [name, bytes] : users.files) EXPECT_EQ(testing::read_file(folder / name), bytes) << name;
}

std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    entries.push_back(it->path().lexically_relative(folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(Recovery, DiscardKeepsTheUsersFilesAndTheFolderIsNoSessionAfterwards) {
  auto b = session(testing::kSessionId);
  b.write_journal();
  put_users_files(b.folder);
  put_file(b.folder / "assets" / "asset-native-0002.png.tmp", "\x89PN");  // a kill's leftover
  ASSERT_TRUE(is_listed(files_, context(), testing::kSessionId));

  ASSERT_TRUE(discard_recovered_capture(files_, context(), testing::kSessionId));
  EXPECT_EQ(tree_of(b.folder), kUsersTree);
  expect_users_files(b.folder);
  EXPECT_FALSE(is_listed(files_, context(), testing::kSessionId));
}

// A folder whose capture files an upload removed holds the user's files only;
// one that a removal cut short holds the program's leftovers, which the
// listing offers and the discard clears.
TEST_F(Recovery, AFolderOfTheUsersFilesIsPassedOverAndOneOfLeftoversIsListedForDiscard) {
  const std::string users = "10000000-0000-4000-8000-000000000000";
  const std::string empty = "20000000-0000-4000-8000-000000000000";
  const std::string leftovers = "30000000-0000-4000-8000-000000000000";
  const std::string both = "40000000-0000-4000-8000-000000000000";
  const std::string linked_journal = "50000000-0000-4000-8000-000000000000";
  const std::string emptied = "60000000-0000-4000-8000-000000000000";
  put_users_files(root() / users);
  put_users_files(root() / emptied, kUsersLayouts[1]);
  fs::create_directories(root() / emptied / "assets");
  fs::create_directories(root() / emptied / "clips");
  fs::create_directories(root() / empty / "assets");
  put_file(root() / leftovers / "assets" / "asset-native-0000.png", "png");
  put_file(root() / leftovers / "cloud-outbox.json", "{}");
  fs::create_directories(root() / leftovers / "clips");
  put_file(root() / both / "manifest-v1.json", "{}");
  put_users_files(root() / both);
  put_users_files(root() / linked_journal);
  fs::create_symlink(root() / users / "thesis.odt", root() / linked_journal / "journal.jsonl");

  auto listed = recoverable_sessions(files_, context());
  ASSERT_TRUE(listed);
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{empty, leftovers, both, emptied}));
  for (const auto& session : *listed) {
    EXPECT_TRUE(session.corrupt);
    EXPECT_EQ(session.status, SessionStatus::Failed);
  }

  for (const std::string& id : {empty, leftovers, both, emptied}) ASSERT_TRUE(discard_recovered_capture(files_, context(), id));
  EXPECT_FALSE(fs::exists(root() / empty));
  EXPECT_FALSE(fs::exists(root() / leftovers));
  EXPECT_EQ(tree_of(root() / both), kUsersTree);
  expect_users_files(root() / both);
  EXPECT_EQ(tree_of(root() / emptied), kUsersLayouts[1].tree);
  expect_users_files(root() / emptied, kUsersLayouts[1]);
  EXPECT_TRUE(recoverable_sessions(files_, context())->empty());
  expect_users_files(root() / users);
}

// A kill during a discard stands here as a removal refused after the first
// N: whatever step it ends at, the user's files are whole and the folder is
// listed, so the next discard finishes the work.
TEST_F(Recovery, ADiscardCutShortAtAnyStepIsListedAgainAndFinishedByTheNext) {
  const fs::path folder = root() / testing::kSessionId;
  for (const UsersFiles& users : kUsersLayouts) {
    for (std::size_t allowed = 0;; ++allowed) {
      SCOPED_TRACE(std::string(users.name) + ", removals before the cut: " + std::to_string(allowed));
      ASSERT_LT(allowed, 100u);
      fs::remove_all(root());
      auto b = session(testing::kSessionId);
      b.write_journal();
      put_file(folder / "assets" / "asset-native-0002.png.tmp", "\x89PN");
      fs::create_directories(folder / "clips");
      put_users_files(folder, users);

      fakes::FakeFileSystem cut(files_);
      cut.faults.removals_before_fault = allowed;
      auto discarded = discard_recovered_capture(cut, context(), testing::kSessionId);
      expect_users_files(folder, users);
      if (discarded) break;
      EXPECT_EQ(discarded.error().message, "Input/output error (os error 5)");
      // Cut at the folder's own removal, with all of the program's gone.
      if (tree_of(folder) == users.tree) continue;

      ASSERT_TRUE(is_listed(files_, context(), testing::kSessionId))
          << "left: " << ::testing::PrintToString(tree_of(folder));
      ASSERT_TRUE(discard_recovered_capture(files_, context(), testing::kSessionId));
      EXPECT_EQ(tree_of(folder), users.tree);
      expect_users_files(folder, users);
      EXPECT_FALSE(is_listed(files_, context(), testing::kSessionId));
    }
  }
}

// The removal after an upload, cut short the same way, under the capture
// root: at every step the folder either still holds a manifest whose every
// screenshot is there, so a repeated upload reads them all and finishes, or
// it is listed, so that a discard clears it. No step leaves a manifest naming
// screenshots that are gone, which no upload could get past.
TEST_F(Recovery, AnUploadsRemovalCutShortAtAnyStepLeavesAnUploadToRepeatOrAFolderToDiscard) {
  const fs::path folder = root() / testing::kSessionId;
  for (const UsersFiles& users : kUsersLayouts) {
    for (std::size_t allowed = 0;; ++allowed) {
      SCOPED_TRACE(std::string(users.name) + ", removals before the cut: " + std::to_string(allowed));
      ASSERT_LT(allowed, 100u);
      fs::remove_all(root());
      auto b = session(testing::kSessionId);
      b.state(SessionStatus::Completed);
      b.write_journal();
      capture_records::NativeCaptureManifestV1 manifest = testing::sample_manifest(0);
      for (const JournalRecord& record : b.records) {
        if (auto* committed = std::get_if<capture_records::AssetCommitted>(&record.value))
          manifest.assets.push_back(committed->asset);
      }
      put_file(folder / "manifest-v1.json", capture_records::manifest_file_text(manifest));
      put_file(folder / "cloud-outbox.json", "{}");
      put_users_files(folder, users);

      fakes::FakeFileSystem cut(files_);
      cut.faults.removals_before_fault = allowed;
      auto removed = capture_folder::remove_capture(cut, folder);
      expect_users_files(folder, users);
      if (removed) {
        EXPECT_EQ(*removed, capture_folder::CaptureRemoval::Gone);
        EXPECT_EQ(tree_of(folder), users.tree);
        break;
      }

      if (tree_of(folder) == users.tree) continue;
      bool uploadable = fs::exists(folder / "manifest-v1.json");
      for (const auto& asset : manifest.assets) uploadable = uploadable && fs::exists(folder / asset.file_path);
      const bool listed = is_listed(files_, context(), testing::kSessionId);
      EXPECT_TRUE(uploadable || listed) << "left: " << ::testing::PrintToString(tree_of(folder));
      if (!listed) continue;
      ASSERT_TRUE(discard_recovered_capture(files_, context(), testing::kSessionId));
      EXPECT_EQ(tree_of(folder), users.tree);
      expect_users_files(folder, users);
    }
  }
}

}  // namespace
}  // namespace larkpin::smart_capture
