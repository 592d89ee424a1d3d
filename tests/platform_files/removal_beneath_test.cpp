// The removal beneath a folder: only an entry of the kind asked for goes, and
// a link anywhere on the way, or at the name itself, stays with what it
// points to.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/files/posix_file_system.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, because an ofstream cannot create a file in a folder
// that does not exist. A case can therefore write "assets/a.png" in one step.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct RemovalCase {
  const char* name;
  // Runs once both folders exist and before the removal. It gets the outside folder too, so that a
  // case can aim a link at it.
  std::function<void(const fs::path& folder, const fs::path& outside)> arrange;
  const char* relative;
  EntryKind kind;
  RemovalOutcome outcome;
  bool name_still_there;  // the entry at folder/relative, not followed
};

struct RemovalBeneath : ::testing::TestWithParam<RemovalCase> {
  RemovalBeneath() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
    // string holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "larkpin-removal-XXXXXX").string();
    root = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    folder = root / "capture";
    outside = root / "outside";
    fs::create_directories(folder);
    write_file(outside / "a.png", "not the capture's");
  }
  ~RemovalBeneath() override {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the whole test run.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root, folder, outside;
  PosixFileSystem files;
};

TEST_P(RemovalBeneath, RemovesOnlyTheKindAskedForAndNeverThroughALink) {
  const RemovalCase& c = GetParam();
  c.arrange(folder, outside);
  auto outcome = files.remove_beneath(FolderRoot::not_held(folder), c.relative, c.kind);
  // Missing and LeftAlone are ordinary values, not errors, so every case must get a value here.
  // The assertion is fatal because the next line dereferences the result.
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(*outcome, c.outcome);
  // symlink_status leaves only the last part of the path unfollowed. When assets is itself a link
  // to the outside folder, folder/assets/a.png still resolves to outside/a.png, so that case
  // expects true. When assets is a plain file, nothing can lie beneath it, so the entry counts as
  // absent and the case expects false.
  EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.relative)), c.name_still_there);
  EXPECT_TRUE(fs::exists(outside / "a.png"));
}

// Each row runs as a test of its own in a fresh root. The name goes into the test's name, so it
// must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalBeneath,
    ::testing::Values(
        RemovalCase{"regular_file", [](const fs::path& f, const fs::path&) { write_file(f / "assets/a.png", "png"); },
                    "assets/a.png", EntryKind::RegularFile, RemovalOutcome::Removed, false},
        RemovalCase{"empty_folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f / "assets"); },
                    "assets", EntryKind::Directory, RemovalOutcome::Removed, false},
        RemovalCase{"folder_not_empty", [](const fs::path& f, const fs::path&) { write_file(f / "assets/b.png", "b"); },
                    "assets", EntryKind::Directory, RemovalOutcome::LeftAlone, true},
        RemovalCase{"nothing_there", [](const fs::path&, const fs::path&) {}, "assets/a.png", EntryKind::RegularFile,
                    RemovalOutcome::Missing, false},
        RemovalCase{"folder_where_a_file_was_asked_for",
                    [](const fs::path& f, const fs::path&) { fs::create_directories(f / "assets/a.png"); }, "assets/a.png",
                    EntryKind::RegularFile, RemovalOutcome::LeftAlone, true},
        RemovalCase{"file_where_a_folder_was_asked_for",
                    [](const fs::path& f, const fs::path&) { write_file(f / "assets", "flat"); }, "assets",
                    EntryKind::Directory, RemovalOutcome::LeftAlone, true},
        RemovalCase{"link_at_the_name",
                    [](const fs::path& f, const fs::path& o) {
                      // create_symlink makes no parent folders, so assets has to exist first.
                      fs::create_directories(f / "assets");
                      // The link's target is a regular file, the very kind asked for. A check that
                      // followed the link would take it for a match, while the case expects
                      // LeftAlone.
                      fs::create_symlink(o / "a.png", f / "assets/a.png");
                    },
                    "assets/a.png", EntryKind::RegularFile, RemovalOutcome::LeftAlone, true},
        RemovalCase{"link_to_a_folder_at_the_name",
                    [](const fs::path& f, const fs::path& o) { fs::create_directory_symlink(o, f / "assets"); }, "assets",
                    EntryKind::Directory, RemovalOutcome::LeftAlone, true},
        RemovalCase{"link_in_place_of_a_folder_on_the_way",
                    [](const fs::path& f, const fs::path& o) { fs::create_directory_symlink(o, f / "assets"); },
                    "assets/a.png", EntryKind::RegularFile, RemovalOutcome::LeftAlone, true},
        RemovalCase{"file_in_place_of_a_folder_on_the_way",
                    [](const fs::path& f, const fs::path&) { write_file(f / "assets", "flat"); }, "assets/a.png",
                    EntryKind::RegularFile, RemovalOutcome::Missing, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// Bad arguments come back as errors, unlike the outcomes above, which describe what was found on
// disk.
TEST(RemovalBeneathArguments, ANameThatLeavesTheFolderOrNamesNothingIsRefused) {
  PosixFileSystem files;
  const fs::path folder = fs::temp_directory_path();
  struct Case {
    const char* relative;
    EntryKind kind;
    int os_code;
  };
  // Names that lead out of the folder expect EXDEV: "assets/../../a" goes one level down, back to
  // the folder, then one above it, and an absolute path does not start from the folder at all. An
  // empty name, or a kind that is neither file nor folder, expects EINVAL.
  for (const Case& c : {Case{"../a.png", EntryKind::RegularFile, EXDEV}, Case{"assets/../../a", EntryKind::RegularFile, EXDEV},
                        Case{"/etc/hostname", EntryKind::RegularFile, EXDEV}, Case{"", EntryKind::RegularFile, EINVAL},
                        Case{"a", EntryKind::SymbolicLink, EINVAL}}) {
    auto outcome = files.remove_beneath(FolderRoot::not_held(folder), c.relative, c.kind);
    ASSERT_FALSE(outcome.has_value()) << c.relative;
    EXPECT_EQ(outcome.error().os_code, c.os_code) << c.relative;
  }
  // The explicit length of 3 keeps the NUL and the b in the string; built from the literal alone,
  // it would stop after "a" and be a valid name.
  auto nul = files.remove_beneath(FolderRoot::not_held(folder), std::string("a\0b", 3), EntryKind::RegularFile);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().text(), "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace larkpin::platform
