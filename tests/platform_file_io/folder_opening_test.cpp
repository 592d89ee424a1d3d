/*
 * Opens real folders by path and checks that links are followed on the way to a folder but refused
 * as its last name. One tree of folders and links serves a table whose paths are either held or
 * refused with an exact errno.
 */
#include "platform/file_io/folder_opening.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/files/posix_file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderOpening, AFolderGivenByItsPathIsHeldUnlessItsOwnNameIsALink) {
  PosixFileSystem files;
  test_support::ScratchFolder scratch;
  fs::create_directories(scratch / "real" / "cap");
  test_support::write_file(scratch / "real" / "cap" / "journal.jsonl", "one\n");
  fs::create_directory_symlink(scratch / "real", scratch / "root-link");
  fs::create_directory_symlink(scratch / "real" / "cap", scratch / "real" / "cap-link");
  struct Case {
    fs::path given;
    int os_code;  // 0: held
  };
  // A trailing slash normally makes the system follow a link at the last name, so "cap-link/" must
  // still give ELOOP.
  const Case cases[] = {
      {scratch / "real" / "cap", 0},
      {scratch.path().string() + "/real/cap/", 0},
      {scratch.path().string() + "/real/cap/.", 0},
      // The folders on the way are the user's to link.
      {scratch / "root-link" / "cap", 0},
      {scratch / "real" / "cap-link", ELOOP},
      {scratch.path().string() + "/real/cap-link/", ELOOP},
      {scratch / "real" / "cap" / "journal.jsonl", ENOTDIR},
      {scratch / "real" / "none", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    auto held = open_folder_not_following(files, c.given);
    if (c.os_code != 0) {
      ASSERT_FALSE(held);
      EXPECT_EQ(held.error().os_code, c.os_code);
      continue;
    }
    ASSERT_TRUE(held) << held.error().text();
    // The path stays as it was given, while path_now names the real folder: "root-link/cap" gives
    // "real/cap".
    EXPECT_EQ(held->path, c.given);
    EXPECT_EQ(files.path_now(*held), scratch / "real" / "cap");
  }
}

}  // namespace
}  // namespace larkpin::platform
