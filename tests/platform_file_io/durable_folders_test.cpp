/*
 * Checks that creating a folder with its missing parents also syncs the parent of each folder
 * newly made, and that a failing step comes back as the error. The fake wraps the real file
 * system, so folders do appear on disk while it records syncs and injects errors. The cases of the
 * first test run in order and build on the folders made before them.
 */
#include "platform/file_io/durable_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;
using Folders = std::vector<fs::path>;

class DurableFolders : public ::testing::Test {
 protected:
  PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  test_support::ScratchFolder scratch_;
  // Must stay below scratch_, from which it is computed; the parent of "scratch/a" is the scratch
  // folder itself.
  const fs::path root_ = (scratch_ / "a").parent_path();
};

TEST_F(DurableFolders, EveryNewFoldersParentIsSyncedOutermostFirst) {
  struct Case {
    const char* what;
    fs::path made;
    Folders synced;
  };
  const Case cases[] = {
      {"one new folder", root_ / "a", {root_}},
      {"a folder and its parents", root_ / "b" / "c" / "d", {root_, root_ / "b", root_ / "b" / "c"}},
      {"below one that exists", root_ / "b" / "c" / "e", {root_ / "b" / "c"}},
      {"a folder that exists", root_ / "b", {}},
  };
  for (const Case& c : cases) {
    // The record grows from call to call, so it is emptied to leave just this case's syncs.
    files_.synced_directories.clear();
    ASSERT_TRUE(create_directories_durably(files_, c.made)) << c.what;
    EXPECT_TRUE(fs::is_directory(c.made)) << c.what;
    EXPECT_EQ(files_.synced_directories, c.synced) << c.what;
  }
}

TEST_F(DurableFolders, AFailedSyncOrCreationIsTheAnswer) {
  files_.faults.sync_directory_os_code = EIO;
  auto synced = create_directories_durably(files_, root_ / "x");
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().message, "Input/output error (os error 5)");

  files_.faults = {};
  files_.faults.create_directories_os_code = ENOSPC;
  auto made = create_directories_durably(files_, root_ / "y");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "No space left on device (os error 28)");
  EXPECT_TRUE(files_.synced_directories.empty());

  // The system would make the folder named up to the NUL.
  files_.faults = {};
  // The NUL is added as a counted string, because a literal would end at it.
  auto cut = create_directories_durably(files_, fs::path((root_ / "z").string() + std::string(1, '\0') + "w"));
  ASSERT_FALSE(cut);
  EXPECT_FALSE(fs::exists(root_ / "z"));
}

}  // namespace
}  // namespace larkpin::platform
