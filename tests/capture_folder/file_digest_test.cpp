/*
 * Checks the SHA-256 of a file as capture commands get it: the hex text, the size of the reads
 * behind it and the error when the file cannot be opened or read. Files are written directly and
 * read through a fake layer over the real one, which records request sizes and injects faults.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_folder {
namespace {

using testing::ScratchFolder;
using testing::write_file;

class FileDigest : public ::testing::Test {
 protected:
  // Declared before files_, which is built from it.
  platform::PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  ScratchFolder folder_;
};

TEST_F(FileDigest, MatchesKnownDigestsInLowerCaseHex) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  // One million "a" spans many 64 KiB reads and ends in a partial one.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    auto path = folder_ / "asset.png";
    write_file(path, c.bytes);
    EXPECT_EQ(sha256_file_hex(files_, path), std::string(c.digest)) << c.bytes.size() << " bytes";
  }
  // The largest request over all three files; the million bytes take 15 full reads and one of
  // 16960.
  EXPECT_EQ(files_.largest_read_request_bytes, 65536u);
}

TEST_F(FileDigest, IsTheSameWhateverTheReadsReturn) {
  auto path = folder_ / "asset.png";
  std::string bytes;
  // The pattern repeats every 251 bytes, out of step with the reads, so lost or reordered pieces
  // would change the digest.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 31 % 251);
  write_file(path, bytes);
  auto whole = sha256_file_hex(files_, path);
  // Reads now return less than was asked for, which must not be taken for the end of the file.
  files_.faults.read_chunk_limit_bytes = 777;
  EXPECT_EQ(sha256_file_hex(files_, path), whole);
}

TEST_F(FileDigest, FailuresAreFileErrors) {
  auto missing = sha256_file_hex(files_, folder_ / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (CaptureCommandError{CaptureErrorCode::FileWriteFailed,
                                                  "No such file or directory (os error 2)", Recovery::Retry}));

  write_file(folder_ / "asset.png", "abc");
  // Here the file opens and the reading fails, unlike the missing file above.
  files_.faults.read_os_code = EIO;
  auto unreadable = sha256_file_hex(files_, folder_ / "asset.png");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "Input/output error (os error 5)");
}

}  // namespace
}  // namespace larkpin::capture_folder
