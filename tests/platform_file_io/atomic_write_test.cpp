#include "platform/file_io/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class AtomicFileWrite : public ::testing::Test {
 protected:
  IoResult write_text(const std::string& text) {
    return write_file_atomically(files_, target_, "json.tmp", [&](json::Sink& sink) { return sink.write_all(text); });
  }

  PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  test_support::ScratchFolder folder_;
  fs::path target_ = folder_ / "settings.json";
  fs::path temporary_ = folder_ / "settings.json.tmp";
  fs::path victim_ = folder_ / "victim";
};

TEST_F(AtomicFileWrite, SyncsTheSiblingAndRenamesItOverTheTarget) {
  write_file(target_, "old");
  ASSERT_TRUE(write_text("new"));
  EXPECT_EQ(read_file(target_), "new");
  EXPECT_FALSE(fs::exists(temporary_));
  EXPECT_EQ(files_.sync_calls, 1u);
  EXPECT_EQ(files_.renamed_to, std::vector<fs::path>{target_});
}

// Whatever stands under the temporary name before the write begins.
TEST_F(AtomicFileWrite, WhatStandsUnderTheTemporaryNameIsReplacedOnlyWhenItIsAStaleFile) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& temporary, const fs::path& victim);
    std::string failure;  // empty: the write succeeds
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, ""},
      {"a file left by a crash", [](const fs::path& t, const fs::path&) { write_file(t, std::string(5000, 'x')); }, ""},
      {"a link to another file", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); },
       "File exists (os error 17)"},
      {"a dangling link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + "-none", t); },
       "File exists (os error 17)"},
      {"a FIFO", [](const fs::path& t, const fs::path&) { ::mkfifo(t.c_str(), 0600); }, "File exists (os error 17)"},
      {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, "File exists (os error 17)"},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
    write_file(target_, "old");
    write_file(victim_, "keep");
    c.plant(temporary_, victim_);
    auto written = write_text("new");
    EXPECT_EQ(written ? std::string() : written.error().text(), c.failure) << c.name;
    EXPECT_EQ(read_file(target_), c.failure.empty() ? "new" : "old") << c.name;
    EXPECT_EQ(read_file(victim_), "keep") << c.name;
    // A planted entry stays as it was; a stale file is gone with the rename.
    EXPECT_EQ(fs::exists(fs::symlink_status(temporary_)), !c.failure.empty()) << c.name;
  }
}

TEST_F(AtomicFileWrite, AFailedWriteRemovesTheSiblingAndReportsItsOwnFailure) {
  write_file(target_, "old");
  auto refused = write_file_atomically(files_, target_, "json.tmp", [](json::Sink& sink) -> IoResult {
    if (auto r = sink.write_all("part"); !r) return r;
    return std::unexpected(IoError::from_text("content failed"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "content failed");
  EXPECT_FALSE(fs::exists(temporary_));

  // A sibling that cannot be removed does not hide the failure that stopped the write.
  files_.faults.sync_os_code = EIO;
  files_.faults.remove_os_code = EPERM;
  auto unsynced = write_text("new");
  ASSERT_FALSE(unsynced);
  EXPECT_EQ(unsynced.error().text(), "Input/output error (os error 5)");
  EXPECT_EQ(read_file(target_), "old");
}

TEST_F(AtomicFileWrite, ACreatedFileIsFreshEvenWhereAStaleOneStood) {
  write_file(temporary_, "stale and long");
  auto file = create_fresh_file(files_, temporary_);
  ASSERT_TRUE(file);
  EXPECT_EQ(read_file(temporary_), "");
}

}  // namespace
}  // namespace larkpin::platform
