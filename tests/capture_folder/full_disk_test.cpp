// The folder writer on a file system that is really full: a 64 KiB tmpfs
// mounted for the test. Mounting needs the right to mount; without it the
// tests skip and the injected failures of the other tests stand alone.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_folder {
namespace {

namespace fs = std::filesystem;
using namespace capture_records;
using testing::read_file;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "); the full-disk cases are covered by injected failures only";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }

  // Takes every free block of the file system.
  void fill_the_disk() {
    int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
  }
  void free_space() { fs::remove(filler_); }

  testing::ScratchFolder folder_;
  fs::path filler_ = folder_ / "filler";
  platform::PosixFileSystem files_;
  bool mounted_ = false;
};

const CaptureCommandError kDiskFull{CaptureErrorCode::DiskFull, "No space left on device (os error 28)",
                                    Recovery::FreeSpace};

TEST_F(FullDisk, AManifestWriteFailsAsDiskFullAndKeepsTheOldManifest) {
  fs::path target = folder_ / "manifest-v1.json";
  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(target), testing::sample_manifest(1)));
  const std::string old_bytes = read_file(target);
  fill_the_disk();

  auto failed = write_manifest_atomically(files_, testing::in_its_folder(target), testing::sample_manifest(30));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kDiskFull);
  EXPECT_EQ(read_file(target), old_bytes);
  // Removed with the failure: on a full disk its fragment holds space.
  EXPECT_FALSE(fs::exists(folder_ / "manifest-v1.json.tmp"));

  free_space();
  ASSERT_TRUE(write_manifest_atomically(files_, testing::in_its_folder(target), testing::sample_manifest(30)));
  EXPECT_EQ(read_file(target), manifest_file_text(testing::sample_manifest(30)));
  EXPECT_FALSE(fs::exists(folder_ / "manifest-v1.json.tmp"));
}

TEST_F(FullDisk, JournalAppendsStopAtTheFullDiskWithEveryWrittenLineWhole) {
  fs::path journal = folder_ / "journal.jsonl";
  std::vector<JournalRecord> written{testing::session_started_record()};
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal), written.back()));
  fill_the_disk();

  // The journal's last block still has room for a few lines; then the disk
  // is full in the middle of one.
  std::expected<void, CaptureCommandError> result;
  for (std::uint64_t n = 0; n < 1000; ++n) {
    JournalRecord record = testing::asset_committed_record(n);
    result = append_journal_record(files_, testing::in_its_folder(journal), record);
    if (!result) break;
    written.push_back(record);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kDiskFull);

  std::string expected;
  for (const JournalRecord& r : written) expected += journal_line(r);
  EXPECT_EQ(read_file(journal), expected);

  free_space();
  JournalRecord next = testing::asset_committed_record(written.size());
  ASSERT_TRUE(append_journal_record(files_, testing::in_its_folder(journal), next));
  EXPECT_EQ(read_file(journal), expected + journal_line(next));
}

}  // namespace
}  // namespace larkpin::capture_folder
