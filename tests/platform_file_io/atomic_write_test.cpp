/*
 * Checks that a file is replaced as a whole or left as it was. A write goes to a sibling with a
 * temporary name, is synced, and is then renamed over the target. The tests run on real files in a
 * scratch folder, through a wrapper that records syncs and renames and can inject error codes.
 * They cover what already stands under the temporary name, the same write beneath an opened
 * folder, failures midway, and the fresh file that a write begins with.
 */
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

  // Declaration order counts here: the wrapper is built from the real file system, and the three
  // paths are built from the folder.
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
  // One sync and one rename, the latter onto the target itself, so the new content was not written
  // into the old file in place.
  EXPECT_EQ(files_.sync_calls, 1u);
  EXPECT_EQ(files_.renamed_to, std::vector<fs::path>{target_});
}

// Whatever stands under the temporary name before the write begins. A link
// holds nothing of the write's and goes, unfollowed; what the program did not
// make stays and fails every write, naming itself, until it is moved.
TEST_F(AtomicFileWrite, WhatStandsUnderTheTemporaryNameIsReplacedOnlyWhenTheProgramCouldHaveLeftIt) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and get both paths
    // as arguments.
    void (*plant)(const fs::path& temporary, const fs::path& victim);
    bool occupied;  // the write fails until the entry is gone
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, false},
      {"a file left by a crash", [](const fs::path& t, const fs::path&) { write_file(t, std::string(5000, 'x')); }, false},
      {"a link to another file", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }, false},
      {"a link to a folder", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.parent_path(), t); }, false},
      {"a dangling link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + "-none", t); },
       false},
      {"a FIFO", [](const fs::path& t, const fs::path&) { ::mkfifo(t.c_str(), 0600); }, true},
      {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, true},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Each row starts from the same state. The error code overload keeps a removal failure from
    // throwing, and removing a link leaves what it points to.
    fs::remove_all(temporary_, ignored);
    write_file(target_, "old");
    write_file(victim_, "keep");
    c.plant(temporary_, victim_);
    auto written = write_text("new");
    // Had the write gone through a planted link, the victim would now read "new".
    EXPECT_EQ(read_file(victim_), "keep") << c.name;
    // Opening the dangling link for creation would have made the file it points to.
    EXPECT_FALSE(fs::exists(victim_.string() + "-none")) << c.name;
    if (!c.occupied) {
      EXPECT_TRUE(written) << c.name << ": " << written.error().text();
      // The exact match also covers the crash leftover: its 5000 bytes are longer than "new", so
      // reusing the file without emptying it would leave a tail of x's.
      EXPECT_EQ(read_file(target_), "new") << c.name;
      // Looks at the entry itself. A plain exists follows links and would report a leftover
      // dangling link as absent.
      EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_))) << c.name;
      continue;
    }
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().text(), temporary_.string() + ": File exists (os error 17)") << c.name;
    EXPECT_EQ(read_file(target_), "old") << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary_))) << c.name << " stays as it was";
    // Once the obstacle is gone the same call succeeds, so the refusal left no state behind.
    fs::remove_all(temporary_);
    EXPECT_TRUE(write_text("new")) << c.name << " moved away";
    EXPECT_EQ(read_file(target_), "new") << c.name;
  }
}

// The same beneath a held folder, whose names are reached without a link.
TEST_F(AtomicFileWrite, BeneathAFolderALinkAtTheTemporaryNameGoesAndAFolderThereIsNamed) {
  auto held = real_.open_folder(folder_.path());
  ASSERT_TRUE(held);
  // The target is a name relative to the opened folder, so the folder must stay open for both
  // writes below.
  const PathBeneath target{*held, "manifest-v1.json"};
  auto write_beneath = [&] {
    return write_file_atomically_beneath(files_, target, "json.tmp", [](json::Sink& sink) { return sink.write_all("new"); });
  };
  write_file(victim_, "keep");
  fs::create_symlink(victim_, folder_ / "manifest-v1.json.tmp");
  ASSERT_TRUE(write_beneath());
  EXPECT_EQ(read_file(victim_), "keep");
  EXPECT_EQ(read_file(folder_ / "manifest-v1.json"), "new");

  // The first write renamed its sibling away, which leaves the name free for a folder to be
  // planted there.
  fs::create_directory(folder_ / "manifest-v1.json.tmp");
  auto refused = write_beneath();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), (folder_ / "manifest-v1.json.tmp").string() + ": File exists (os error 17)");
}

TEST_F(AtomicFileWrite, AFailedWriteRemovesTheSiblingAndReportsItsOwnFailure) {
  write_file(target_, "old");
  auto refused = write_file_atomically(files_, target_, "json.tmp", [](json::Sink& sink) -> IoResult {
    // Some content goes out before the failure, so a partly written sibling exists and its removal
    // can be checked.
    if (auto r = sink.write_all("part"); !r) return r;
    return std::unexpected(IoError::from_text("content failed"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "content failed");
  EXPECT_FALSE(fs::exists(temporary_));

  // A sibling that cannot be removed does not hide the failure that stopped the write.
  files_.faults.sync_os_code = EIO;
  // The two faults have different codes so the reported text shows which one won: EIO from the
  // sync is 5, while EPERM from the cleanup would be 1.
  files_.faults.remove_os_code = EPERM;
  auto unsynced = write_text("new");
  ASSERT_FALSE(unsynced);
  EXPECT_EQ(unsynced.error().text(), "Input/output error (os error 5)");
  // The sync comes before the rename, so a failed sync leaves the target's old content in place.
  EXPECT_EQ(read_file(target_), "old");
}

TEST_F(AtomicFileWrite, ACreatedFileIsFreshEvenWhereAStaleOneStood) {
  write_file(temporary_, "stale and long");
  auto file = create_fresh_file(files_, temporary_);
  ASSERT_TRUE(file);
  // Nothing has been written through the new file yet, so an empty read shows that the stale text
  // was dropped at creation.
  EXPECT_EQ(read_file(temporary_), "");
}

}  // namespace
}  // namespace larkpin::platform
