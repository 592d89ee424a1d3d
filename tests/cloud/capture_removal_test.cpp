// Delete after upload, against the fake cloud service: what the capture
// consists of goes, every other file in or behind its folder stays, and the
// answer says whether the capture's own files are gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "capture_records/journal.h"
#include "cloud/still_upload.h"
#include "cloud/upload_commands.h"
#include "json/de.h"

namespace larkpin::cloud::testing {
namespace {

namespace fs = std::filesystem;

// The rest of a capture as the program leaves it beside the manifest and the
// assets: the journal (naming one asset more than the manifest, as after a
// recovery that left it out), the recovered record, an empty clip list and
// clip folder, and temporary siblings a crash left behind.
void complete_the_capture(const CaptureFixture& f) {
  using namespace capture_records;  // NOLINT
  std::string journal = journal_line(JournalRecord{
      SessionStarted{1, f.manifest.session_id, f.manifest.project_id, f.manifest.title, f.manifest.created_at, {}, {}}});
  for (const NativeAsset& asset : f.manifest.assets) journal += journal_line(JournalRecord{AssetCommitted{asset, 0}});
  NativeAsset lost = f.manifest.assets.empty() ? NativeAsset{} : f.manifest.assets.front();
  lost.id = "asset-native-lost";
  lost.file_path = "assets/asset-native-lost.png";
  write_file(f.folder / lost.file_path, "\x89PNG lost");
  journal += journal_line(JournalRecord{AssetCommitted{lost, 0}});
  journal += journal_line(JournalRecord{StateChanged{SessionStatus::Completed}});
  journal += R"({"type":"step-comm)";  // a torn last line
  write_file(f.folder / "journal.jsonl", journal);
  write_file(f.folder / "recovered-partial.json", "{}\n");
  write_file(f.folder / "clips.json", "[]\n");
  fs::create_directories(f.folder / "clips");
  write_file(f.folder / "manifest-v1.json.tmp", "{");
  write_file(f.folder / "journal.jsonl.tmp", "");
  write_file(f.folder / "cloud-outbox.tmp", "");
  if (!f.manifest.assets.empty()) write_file(f.folder / (f.manifest.assets.front().file_path + ".tmp"), "\x89PN");
}

struct RemovalTest : ::testing::Test {
  CloudHarness h;
  fs::path root = make_temp_dir("removal");
  std::atomic<std::uint64_t> revision{0};
  std::function<void(const fakes::FakeCloudRequest&)> on_request;

  void SetUp() override {
    h.store_credential();
    h.service.set_handler([this](const fakes::FakeCloudRequest& r) {
      if (on_request) on_request(r);
      return fakes::FakeCloudAnswer::with_revision(++revision);
    });
  }
  void TearDown() override { fs::remove_all(root); }

  std::expected<std::string, commands::CloudError> upload(const CaptureFixture& f, const fs::path& directory) {
    auto commands = json::from_value<CloudUploadCommands>(f.commands());
    EXPECT_TRUE(commands.has_value());
    return upload_still_capture(*h.manager->state(), directory.string(), *commands, DeleteAfterUpload::Yes);
  }
};

// Every entry below the folder, a link with where it points from `base`.
std::vector<std::string> tree_of(const fs::path& folder, const fs::path& base) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string line = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).lexically_relative(base).string();
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string deleted_field(const std::string& answer) {
  auto value = json::parse_value(answer);
  if (!value || !value->find("localOriginalsDeleted")) return "<no answer>";
  return value->find("localOriginalsDeleted")->as_bool() ? "true" : "false";
}

TEST_F(RemovalTest, AnOrdinaryCaptureFolderIsRemovedWhole) {
  CaptureFixture f = make_capture(root / "capture", 2, 2);
  complete_the_capture(f);
  auto result = upload(f, f.folder);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(deleted_field(*result), "true");
  EXPECT_TRUE(tree_of(root, root).empty());
}

TEST_F(RemovalTest, TheUsersFilesBesideTheCaptureStayWithTheirFolder) {
  CaptureFixture f = make_capture(root / "documents", 2, 1);
  complete_the_capture(f);
  write_file(f.folder / "thesis.odt", "chapter one");
  write_file(f.folder / "photos" / "sea.jpg", "waves");
  write_file(f.folder / "assets" / "diagram.png", "mine");
  auto result = upload(f, fs::path(f.folder.string() + "/"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(deleted_field(*result), "true");
  EXPECT_EQ(tree_of(f.folder, f.folder), (std::vector<std::string>{"assets", "assets/diagram.png", "photos", "photos/sea.jpg",
                                                                   "thesis.odt"}));
  EXPECT_EQ(read_file(f.folder / "thesis.odt"), "chapter one");
  EXPECT_EQ(read_file(f.folder / "photos" / "sea.jpg"), "waves");
  EXPECT_EQ(read_file(f.folder / "assets" / "diagram.png"), "mine");
}

TEST_F(RemovalTest, ARemovalTheSystemRefusesIsALocalFailureThatKeepsTheCapture) {
  CaptureFixture f = make_capture(root / "capture", 1, 1);
  h.client_files.faults.remove_os_code = EACCES;
  auto result = upload(f, f.folder);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (commands::CloudError{"local_io_failed", "Permission denied (os error 13)", true}));
  EXPECT_TRUE(fs::exists(f.folder / "manifest-v1.json"));
}

// A capture kept after a crash: a screenshot and its temporary that no
// record names, and journal lines naming the user's files as assets.
TEST_F(RemovalTest, TheOrphansOfACrashGoAndTheFilesAJournalNamesElsewhereStay) {
  CaptureFixture f = make_capture(root / "capture", 2, 1);
  complete_the_capture(f);
  write_file(f.folder / "assets" / "asset-native-0099.png", "\x89PNG orphan");
  write_file(f.folder / "assets" / "asset-native-0099.png.tmp", "\x89PN");
  write_file(f.folder / "thesis.odt", "chapter one");
  write_file(f.folder / "notes" / "a.txt", "a note");
  std::string journal = read_file(f.folder / "journal.jsonl");
  journal.resize(journal.rfind('\n') + 1);  // without the torn line, so the next ones read
  for (const char* path : {"thesis.odt", "notes/a.txt"}) {
    capture_records::NativeAsset named = f.manifest.assets.front();
    named.file_path = path;
    journal += capture_records::journal_line(capture_records::JournalRecord{capture_records::AssetCommitted{named, 0}});
  }
  write_file(f.folder / "journal.jsonl", journal);

  auto result = upload(f, f.folder);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The originals the journal claims are still there.
  EXPECT_EQ(deleted_field(*result), "false");
  EXPECT_EQ(tree_of(f.folder, f.folder), (std::vector<std::string>{"notes", "notes/a.txt", "thesis.odt"}));
  EXPECT_EQ(read_file(f.folder / "thesis.odt"), "chapter one");
  EXPECT_EQ(read_file(f.folder / "notes" / "a.txt"), "a note");
}

TEST_F(RemovalTest, OrphansInAnOrdinaryFolderGoWithItAndTheAnswerSaysSo) {
  CaptureFixture f = make_capture(root / "capture", 2, 1);
  complete_the_capture(f);
  write_file(f.folder / "assets" / "asset-native-0099.png", "\x89PNG orphan");
  write_file(f.folder / "assets" / "asset-native-0099.png.tmp", "\x89PN");
  auto result = upload(f, f.folder);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(deleted_field(*result), "true");
  EXPECT_TRUE(tree_of(root, root).empty());
}

// A kill during the removal stands here as a removal refused after the
// first N. Whatever step it ends at, the user's files are whole, and the
// next upload either finishes the removal or answers that the folder holds
// no capture any more: never a failure worth trying again, which would fail
// the same way each time.
TEST_F(RemovalTest, AnUploadWhoseRemovalIsCutShortAtAnyStepIsFinishedByTheNextOrIsNoCaptureAnyMore) {
  const std::vector<std::string> users_tree = {"assets", "assets/diagram.png", "notes", "notes/a.txt", "thesis.odt"};
  for (std::size_t allowed = 0;; ++allowed) {
    SCOPED_TRACE("removals before the cut: " + std::to_string(allowed));
    ASSERT_LT(allowed, 100u);
    fs::remove_all(root);
    CaptureFixture f = make_capture(root / "capture", 2, 1);
    complete_the_capture(f);
    write_file(f.folder / "thesis.odt", "chapter one");
    write_file(f.folder / "notes" / "a.txt", "a note");
    write_file(f.folder / "assets" / "diagram.png", "mine");
    auto expect_users_files = [&] {
      EXPECT_EQ(read_file(f.folder / "thesis.odt"), "chapter one");
      EXPECT_EQ(read_file(f.folder / "notes" / "a.txt"), "a note");
      EXPECT_EQ(read_file(f.folder / "assets" / "diagram.png"), "mine");
    };

    h.client_files.faults.removals_before_fault = allowed;
    auto first = upload(f, f.folder);
    h.client_files.faults.removals_before_fault.reset();
    expect_users_files();
    if (first) {
      EXPECT_EQ(deleted_field(*first), "true");
      EXPECT_EQ(tree_of(f.folder, f.folder), users_tree);
      break;
    }
    auto again = upload(f, f.folder);
    expect_users_files();
    if (again) {
      EXPECT_EQ(deleted_field(*again), "true");
      EXPECT_EQ(tree_of(f.folder, f.folder), users_tree);
    } else {
      // What is left holds no manifest; the recovery listing offers it.
      EXPECT_FALSE(again.error().retryable) << again.error().code << ": " << again.error().message;
      EXPECT_FALSE(fs::exists(f.folder / "manifest-v1.json"));
    }
  }
}

// A link is never followed: neither the folder given, nor a folder or file
// inside it, leads the removal to what it points to. What it stands for
// stays, so the answer says the originals were not deleted; a link given as
// the folder itself is refused before anything is read or sent.
struct LinkCase {
  const char* name;
  // Answers the directory to upload for the capture at root/capture.
  std::function<fs::path(const CaptureFixture&, const fs::path& root)> arrange;
  // Run as the finalize request arrives, after the folder was checked.
  std::function<void(const CaptureFixture&, const fs::path& root)> during_upload;
  std::vector<std::string> tree_after;
  std::optional<std::string> refusal = std::nullopt;
};

struct LinksInTheWay : RemovalTest, ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinksInTheWay, LeaveWhatTheyLeadToAndSayTheOriginalsStay) {
  const LinkCase& c = GetParam();
  CaptureFixture f = make_capture(root / "capture", 1, 1);
  write_file(root / "elsewhere" / "asset-native-0000.png", "someone else's picture");
  write_file(root / "elsewhere" / "manifest-v1.json", "someone else's manifest");
  fs::path directory = c.arrange(f, root);
  if (c.during_upload) {
    on_request = [&](const fakes::FakeCloudRequest& r) {
      if (r.path().ends_with("/finalize")) c.during_upload(f, root);
    };
  }
  auto result = upload(f, directory);
  if (c.refusal) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, *c.refusal);
    EXPECT_TRUE(h.service.requests().empty());
  } else {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(deleted_field(*result), "false");
  }
  std::vector<std::string> expected = c.tree_after;
  expected.insert(expected.end(), {"elsewhere", "elsewhere/asset-native-0000.png", "elsewhere/manifest-v1.json"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree_of(root, root), expected);
  EXPECT_EQ(read_file(root / "elsewhere" / "asset-native-0000.png"), "someone else's picture");
  EXPECT_EQ(read_file(root / "elsewhere" / "manifest-v1.json"), "someone else's manifest");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksInTheWay,
    ::testing::Values(
        LinkCase{"link_to_the_capture_folder",
                 [](const CaptureFixture& f, const fs::path& root) {
                   fs::create_directory_symlink(f.folder, root / "shortcut");
                   return root / "shortcut";
                 },
                 nullptr,
                 {"capture", "capture/assets", "capture/assets/asset-native-0000.png", "capture/manifest-v1.json",
                  "shortcut -> capture"},
                 "Too many levels of symbolic links (os error 40)"},
        LinkCase{"assets_folder_swapped_for_a_link",
                 [](const CaptureFixture& f, const fs::path&) { return f.folder; },
                 [](const CaptureFixture& f, const fs::path& root) {
                   fs::rename(f.folder / "assets", root / "moved-assets");
                   fs::create_directory_symlink(root / "elsewhere", f.folder / "assets");
                 },
                 {"capture", "capture/assets -> elsewhere", "moved-assets", "moved-assets/asset-native-0000.png"}},
        LinkCase{"asset_file_swapped_for_a_link",
                 [](const CaptureFixture& f, const fs::path&) { return f.folder; },
                 [](const CaptureFixture& f, const fs::path& root) {
                   fs::remove(f.folder / "assets" / "asset-native-0000.png");
                   fs::create_symlink(root / "elsewhere" / "asset-native-0000.png",
                                      f.folder / "assets" / "asset-native-0000.png");
                 },
                 {"capture", "capture/assets", "capture/assets/asset-native-0000.png -> elsewhere/asset-native-0000.png"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace larkpin::cloud::testing
