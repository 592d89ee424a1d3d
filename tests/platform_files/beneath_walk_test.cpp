// The folders the program writes into are reached beneath a folder without
// following a link, by the kernel's resolution or, where a kernel has no
// openat2 or where a sandbox refuses it, by the walk: both give the same
// answers (platform_files_openat2_refused_tests runs them under such a sandbox).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/linux/files/beneath_walk.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

struct Resolution {
  const char* name;
  BeneathResolution resolution;
};

class FolderBeneath : public ::testing::TestWithParam<Resolution> {
 protected:
  FolderBeneath() {
    fs::create_directories(session_ / "assets");
    fs::create_directories(session_ / "deep" / "inner");
    fs::create_directories(outside_);
    test_support::write_file(session_ / "journal.jsonl", "{}\n");
    fs::create_symlink(outside_, session_ / "clips");
    fs::create_symlink("../..", session_ / "deep" / "inner" / "up");
    fs::create_symlink(session_ / "assets", session_ / "assets-in");
    fs::create_symlink(session_, folder_ / "session-link");
  }

  // The folder a descriptor stands for, by device and inode.
  static std::pair<dev_t, ino_t> identity_of_descriptor(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return {st.st_dev, st.st_ino};
  }
  static std::pair<dev_t, ino_t> identity_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {st.st_dev, st.st_ino};
  }

  test_support::ScratchFolder folder_;
  fs::path session_ = folder_ / "session";
  fs::path outside_ = folder_ / "outside";
};

TEST_P(FolderBeneath, OpensOnlyFoldersReachedWithoutALinkAndInsideTheFolder) {
  struct Case {
    const char* what;
    fs::path folder;
    fs::path relative;
    fs::path opened;  // empty: refused with os_code
    int os_code = 0;
  };
  const Case cases[] = {
      {"the folder itself", session_, "", session_},
      {"a folder inside", session_, "assets", session_ / "assets"},
      {"a folder deeper down", session_, "deep/inner", session_ / "deep" / "inner"},
      {"a dot-dot that stays inside", session_, "deep/inner/../../assets", session_ / "assets"},
      {"the session folder given through a link", folder_ / "session-link", "assets", session_ / "assets"},
      {"a link in place of a folder", session_, "clips", "", ELOOP},
      {"a link that stays inside", session_, "assets-in", "", ELOOP},
      {"a relative link climbing out", session_, "deep/inner/up", "", ELOOP},
      {"a link on the way", session_, "clips/anything", "", ELOOP},
      {"dot-dot out", session_, "..", "", EXDEV},
      {"dot-dot out from below", session_, "assets/../../outside", "", EXDEV},
      {"an absolute path", session_, outside_, "", EXDEV},
      {"a missing folder", session_, "missing", "", ENOENT},
      {"a file taken for a folder", session_, "journal.jsonl", "", ENOTDIR},
  };
  for (const Case& c : cases) {
    auto fd = open_folder_beneath_without_links(FolderRoot::not_held(c.folder), c.relative, GetParam().resolution);
    if (c.opened.empty()) {
      ASSERT_FALSE(fd) << c.what;
      EXPECT_EQ(fd.error().os_code, c.os_code) << c.what << ": " << fd.error().text();
      continue;
    }
    ASSERT_TRUE(fd) << c.what << ": " << fd.error().text();
    EXPECT_EQ(identity_of_descriptor(*fd), identity_of(c.opened)) << c.what;
    // Open for reading, so that the folder's entries can be synced.
    EXPECT_EQ(::fsync(*fd), 0) << c.what;
    ::close(*fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FolderBeneath,
                         ::testing::Values(Resolution{"Kernel", BeneathResolution::KernelFirst},
                                           Resolution{"Walk", BeneathResolution::WalkOnly}),
                         [](const ::testing::TestParamInfo<Resolution>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace larkpin::platform
