#include "platform/file_io/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

using test_support::read_file;
using test_support::write_file;

class WholeFile : public ::testing::Test {
 protected:
  PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  test_support::ScratchFolder folder_;
};

TEST_F(WholeFile, ReadsEveryByteThroughShortReads) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  write_file(folder_ / "big.bin", bytes);
  files_.faults.read_chunk_limit_bytes = 1000;
  EXPECT_EQ(read_whole_file(files_, folder_ / "big.bin", LinkPolicy::Refuse), bytes);
  write_file(folder_ / "empty.json", "");
  EXPECT_EQ(read_whole_file(files_, folder_ / "empty.json", LinkPolicy::Refuse), std::string());
}

TEST_F(WholeFile, AnyFailureOfTheOpenOrAReadIsTheFailure) {
  write_file(folder_ / "settings.json", "{}");
  struct Case {
    const char* name;
    void (*arm)(fakes::FakeFileSystem::Faults&);
    std::string failure;
  };
  const Case cases[] = {
      {"no read permission", [](auto& f) { f.open_for_reading_os_code = EACCES; }, "Permission denied (os error 13)"},
      {"a failing device", [](auto& f) { f.read_os_code = EIO; }, "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    files_.faults = {};
    c.arm(files_.faults);
    auto text = read_whole_file(files_, folder_ / "settings.json", LinkPolicy::Follow);
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().text(), c.failure) << c.name;
  }
}

TEST_F(WholeFile, ADeviceBehindALinkIsRefusedRatherThanReadWithoutEnd) {
  std::filesystem::create_symlink("/dev/urandom", folder_ / "manifest-v1.json");
  auto text = read_whole_file(files_, folder_ / "manifest-v1.json", LinkPolicy::Follow);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "not a regular file: character device");
  EXPECT_EQ(files_.largest_read_request_bytes, 0u);
}

}  // namespace
}  // namespace larkpin::platform
