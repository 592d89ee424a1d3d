// What the removal of a capture takes: its records, the assets they name
// beneath assets/, and whatever stands in assets/ and clips/ under the
// program's own names; every other file stays with its folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "capture_folder/capture_removal.h"
#include "capture_folder/sample_capture.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_folder {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // NOLINT
using capture_records::JournalRecord;
using capture_records::SessionStatus;

// A file with the folders on its way.
void put_file(const fs::path& path, const std::string& bytes) {
  // Folders that exist already are left alone, so several files can be put into one folder in any
  // order.
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

// Every entry below the folder, sorted; a missing folder holds none.
std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> entries;
  // The recursive iterator throws on a folder that does not exist, and a removed capture is an
  // expected outcome here.
  if (!fs::exists(folder)) return entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // Folders are listed as well as files, so an emptied assets/ left behind would show up as an
    // entry of its own. Paths are relative to keep the scratch folder's name out of the
    // expectations.
    entries.push_back(it->path().lexically_relative(folder).string());
  }
  // Directory iteration has no promised order; the expected lists are written in this sorted
  // order.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A finished capture: two screenshots named by its manifest and journal,
// the journal ending completed, and the outbox of its upload.
struct FinishedCapture {
  fs::path folder;
  // The completed record stands last, and cases that add a record insert it at end() - 1 to keep
  // it there.
  std::vector<JournalRecord> journal = {session_started_record(), asset_committed_record(0),
                                        asset_committed_record(1), state_changed_record(SessionStatus::Completed)};
  std::string manifest = capture_records::manifest_file_text(sample_manifest(2));

  // Writes the journal and manifest as they stand at the call, so a case has to change them
  // beforehand.
  void write() const {
    put_file(folder / "assets" / "asset-native-0000.png", "\x89PNG 0");
    put_file(folder / "assets" / "asset-native-0001.png", "\x89PNG 1");
    put_file(folder / "manifest-v1.json", manifest);
    std::string text;
    for (const JournalRecord& record : journal) text += capture_records::journal_line(record);
    put_file(folder / "journal.jsonl", text);
    put_file(folder / "cloud-outbox.json", "{}");
  }
};

// A journal line naming a file at this path as an asset.
JournalRecord naming(const std::string& file_path) {
  // Takes the sample after the two the capture already holds, 0 and 1, and changes nothing but its
  // path.
  capture_records::NativeAsset asset = sample_asset(2);
  asset.file_path = file_path;
  return JournalRecord{capture_records::AssetCommitted{asset, 2}};
}

// The manifest with more members before or after its own: of two equal keys
// the later counts.
void add_members_first(FinishedCapture& c, const std::string& members) { c.manifest.insert(1, members + ","); }
// Searching backwards finds the brace that closes the outermost object, so the new members come
// after the manifest's own and win over an equal key. With add_members_first they come before and
// lose.
void add_members_last(FinishedCapture& c, const std::string& members) {
  c.manifest.insert(c.manifest.rfind('}'), "," + members);
}

struct RuleCase {
  const char* name;
  // Runs before the capture is written, so it can edit the journal and manifest in memory and put
  // extra files into the folder.
  std::function<void(FinishedCapture&)> arrange;
  std::vector<std::string> tree_after;  // of the folder; empty when it is gone
  // Kept goes with a file the records name outside assets/, which is left standing. Gone means no
  // such file held the removal back, even when the folder itself stays because of other files in
  // it.
  CaptureRemoval answer;
};

struct WhatACaptureIs : ::testing::TestWithParam<RuleCase> {
  ScratchFolder scratch;
  platform::PosixFileSystem files;
};

TEST_P(WhatACaptureIs, IsRemovedAndNothingElse) {
  const RuleCase& c = GetParam();
  // Only the folder is given; the journal and manifest take their default members.
  FinishedCapture capture{scratch / "capture"};
  c.arrange(capture);
  capture.write();
  // The bytes of the files that must survive are read before the removal, so a file that keeps its
  // name but loses its contents is caught as well. Folders in the list are skipped here and
  // checked by the tree comparison.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& entry : c.tree_after) {
    if (fs::is_regular_file(capture.folder / entry)) kept.emplace_back(entry, read_file(capture.folder / entry));
  }

  auto removed = remove_capture(files, capture.folder);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, c.answer);
  EXPECT_EQ(tree_of(capture.folder), c.tree_after);
  // tree_of answers an empty list for a missing folder and for an empty one alike, so that the
  // folder itself is gone needs its own check.
  if (c.tree_after.empty()) {
    EXPECT_FALSE(fs::exists(capture.folder));
  }
  for (const auto& [entry, bytes] : kept) EXPECT_EQ(read_file(capture.folder / entry), bytes) << entry;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhatACaptureIs,
    ::testing::Values(
        RuleCase{"journal_names_a_file_beside_the_capture",
                 [](FinishedCapture& c) {
                   c.journal.insert(c.journal.end() - 1, naming("thesis.odt"));
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Kept},
        RuleCase{"journal_names_a_file_in_a_folder_of_the_user",
                 [](FinishedCapture& c) {
                   c.journal.insert(c.journal.end() - 1, naming("notes/a.txt"));
                   put_file(c.folder / "notes" / "a.txt", "a note");
                 },
                 {"notes", "notes/a.txt"}, CaptureRemoval::Kept},
        RuleCase{"journal_names_a_file_out_of_assets_by_its_parent",
                 [](FinishedCapture& c) {
                   // The path begins with assets/ but resolves to thesis.odt beside it, so
                   // comparing the beginning of the text would not be enough to place it.
                   c.journal.insert(c.journal.end() - 1, naming("assets/../thesis.odt"));
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Kept},
        RuleCase{"orphan_screenshot_and_its_temporary_in_an_ordinary_folder",
                 [](FinishedCapture& c) {
                   // No record names number 99; both files go because of their names alone, and
                   // the emptied folders go after them.
                   put_file(c.folder / "assets" / "asset-native-0099.png", "\x89PNG 99");
                   put_file(c.folder / "assets" / "asset-native-0099.png.tmp", "\x89PN");
                 },
                 {}, CaptureRemoval::Gone},
        RuleCase{"orphans_and_clips_beside_the_users_files",
                 [](FinishedCapture& c) {
                   // Numbers of more than four digits are the program's too, as 12345 shows.
                   // Afterwards assets/ is empty and disappears, while clips/ stays for
                   // holiday.mp4.
                   put_file(c.folder / "assets" / "asset-native-0099.png", "\x89PNG 99");
                   put_file(c.folder / "assets" / "asset-native-12345.png.tmp", "\x89PN");
                   put_file(c.folder / "clips" / "clip-0001-click.mp4", "mp4");
                   put_file(c.folder / "journal.jsonl.tmp", "");
                   put_file(c.folder / "thesis.odt", "chapter one");
                   put_file(c.folder / "clips" / "holiday.mp4", "mine");
                 },
                 {"clips", "clips/holiday.mp4", "thesis.odt"}, CaptureRemoval::Gone},
        RuleCase{"names_like_the_programs_are_the_users",
                 [](FinishedCapture& c) {
                   // Each name misses the pattern in one way: too few digits, an upper-case
                   // extension, a suffix other than .tmp, a sign among the digits, or another
                   // extension. A looser match would delete a user's file.
                   for (const char* name : {"asset-native-1.png", "asset-native-0001.PNG", "asset-native-0001.png.bak",
                                            "asset-native-+001.png", "asset-native-0001.jpg"})
                     put_file(c.folder / "assets" / name, "mine");
                   put_file(c.folder / "clips" / "clip-1-click.mp4", "mine");
                 },
                 {"assets", "assets/asset-native-+001.png", "assets/asset-native-0001.PNG",
                  "assets/asset-native-0001.jpg", "assets/asset-native-0001.png.bak", "assets/asset-native-1.png",
                  "clips", "clips/clip-1-click.mp4"},
                 CaptureRemoval::Gone},
        RuleCase{"manifest_names_a_file_beside_the_capture",
                 [](FinishedCapture& c) {
                   // This list replaces the sample's own, so thesis.odt counts as named and the
                   // answer is Kept. The screenshots still go.
                   add_members_last(c, R"("assets":[{"filePath":"thesis.odt"},{"filePath":"assets/asset-native-0000.png"}])");
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Kept},
        RuleCase{"manifest_names_a_file_only_under_a_key_it_repeats",
                 [](FinishedCapture& c) {
                   // The sample's own assets member follows this one and wins, so thesis.odt is an
                   // ordinary file beside the capture and the answer is Gone.
                   add_members_first(c, R"("assets":[{"filePath":"thesis.odt"}])");
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Gone},
        RuleCase{"manifest_asset_paths_are_strings_of_objects",
                 [](FinishedCapture& c) {
                   // Entries of the wrong shape are passed over without spoiling the rest: the
                   // number, the array and the numeric path name nothing. The last object still
                   // names diagram.png despite its odd id, and that file goes although its name is
                   // not one of the program's.
                   add_members_last(c, R"("assets":[1,["thesis.odt"],{"filePath":2},{"id":[],"filePath":"assets/diagram.png"}])");
                   put_file(c.folder / "assets" / "diagram.png", "named");
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Gone},
        // What the manifest names counts only when all of it reads, as JSON
        // at least: here a byte that is no UTF-8 in a member the removal
        // has no use for.
        RuleCase{"manifest_that_does_not_read_names_nothing",
                 [](FinishedCapture& c) {
                   // The unreadable manifest is itself still removed; it only loses its say about
                   // thesis.odt, which would otherwise turn the answer into Kept.
                   add_members_last(c, "\"assets\":[{\"filePath\":\"thesis.odt\"}],\"title\":\"\xff\"");
                   put_file(c.folder / "thesis.odt", "chapter one");
                 },
                 {"thesis.odt"}, CaptureRemoval::Gone},
        RuleCase{"journal_names_a_file_inside_assets",
                 [](FinishedCapture& c) {
                   // The path resolves to assets/diagram.png, so the named file goes, while
                   // sketch.png beside it is named nowhere and keeps assets/ in place.
                   c.journal.insert(c.journal.end() - 1, naming("assets/./diagram.png"));
                   put_file(c.folder / "assets" / "diagram.png", "named");
                   put_file(c.folder / "assets" / "sketch.png", "mine");
                 },
                 {"assets", "assets/sketch.png"}, CaptureRemoval::Gone}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// An assets/ folder alone does not make a capture: diagram.png has no name of the program's and no
// record names it. Finding nothing to remove is a success and answers Gone.
TEST(CaptureRemoval, AFolderHoldingNoCaptureIsLeftAsItIs) {
  ScratchFolder scratch;
  platform::PosixFileSystem files;
  put_file(scratch / "documents" / "thesis.odt", "chapter one");
  put_file(scratch / "documents" / "assets" / "diagram.png", "mine");
  auto removed = remove_capture(files, scratch / "documents");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, CaptureRemoval::Gone);
  EXPECT_EQ(tree_of(scratch / "documents"), (std::vector<std::string>{"assets", "assets/diagram.png", "thesis.odt"}));
}

}  // namespace
}  // namespace larkpin::capture_folder
