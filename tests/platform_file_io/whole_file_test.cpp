/*
 * Checks that reading a file, whole or in pieces, returns its exact bytes within a bound and
 * otherwise fails with the right error. Files are real, but reads pass through a fake that
 * shortens them, makes them fail, counts their bytes and runs a hook before them. The tests set
 * these knobs before a call and look at the counters after it, so a loop over cases has to reset
 * what the previous case left behind.
 */
#include "platform/file_io/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "support/scratch_folder.h"

namespace larkpin::platform {
namespace {

using test_support::read_file;
using test_support::write_file;

constexpr std::uint64_t kBound = 1u << 20;

class WholeFile : public ::testing::Test {
 protected:
  PosixFileSystem real_;
  fakes::FakeFileSystem files_{real_};
  test_support::ScratchFolder folder_;
};

TEST_F(WholeFile, ReadsEveryByteThroughShortReads) {
  std::string bytes;
  // 7 is odd, so the low byte runs through all 256 values, NUL and newline among them, before it
  // repeats; text handling or a lost chunk would show.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  write_file(folder_ / "big.bin", bytes);
  // With at most 1000 bytes a read, the 300000 bytes take at least 300 reads to collect.
  files_.faults.read_chunk_limit_bytes = 1000;
  EXPECT_EQ(read_whole_file(files_, folder_ / "big.bin", LinkPolicy::Refuse, kBound), bytes);
  write_file(folder_ / "empty.json", "");
  // An empty file is a success holding an empty string, not a failure.
  EXPECT_EQ(read_whole_file(files_, folder_ / "empty.json", LinkPolicy::Refuse, kBound), std::string());
}

TEST_F(WholeFile, AnyFailureOfTheOpenOrAReadIsTheFailure) {
  write_file(folder_ / "settings.json", "{}");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*arm)(fakes::FakeFileSystem::Faults&);
    std::string failure;
  };
  const Case cases[] = {
      {"no read permission", [](auto& f) { f.open_for_reading_os_code = EACCES; }, "Permission denied (os error 13)"},
      {"a failing device", [](auto& f) { f.read_os_code = EIO; }, "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    // Clears the fault of the previous case, so that the failure seen comes from the one armed
    // next.
    files_.faults = {};
    c.arm(files_.faults);
    auto text = read_whole_file(files_, folder_ / "settings.json", LinkPolicy::Follow, kBound);
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().text(), c.failure) << c.name;
  }
}

TEST_F(WholeFile, ADeviceBehindALinkIsRefusedRatherThanReadWithoutEnd) {
  std::filesystem::create_symlink("/dev/urandom", folder_ / "manifest-v1.json");
  auto text = read_whole_file(files_, folder_ / "manifest-v1.json", LinkPolicy::Follow, kBound);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "not a regular file: character device");
  // Zero shows that the device was turned away by its kind, before a single read was asked for.
  EXPECT_EQ(files_.largest_read_request_bytes, 0u);
}

// A file is read up to its bound and not a byte further: one longer when it
// is opened fails before the first read, one that grows past the bound while
// it is read fails once the bound is passed, and neither is held whole.
TEST_F(WholeFile, AFileLongerThanItsBoundIsRefusedWithoutBeingReadWhole) {
  constexpr std::uint64_t kSmallBound = 200000;
  struct Case {
    const char* name;
    std::size_t length_bytes;
    std::size_t grows_by_bytes;  // appended while the first read starts
    bool reads;
  };
  const Case cases[] = {
      {"empty", 0, 0, true},
      {"under the bound", 150000, 0, true},
      {"at the bound", kSmallBound, 0, true},
      {"one byte over", kSmallBound + 1, 0, false},
      {"far over", 8 * kSmallBound, 0, false},
      {"grows up to the bound while read", 100000, 100000, true},
      {"grows one byte past the bound while read", 100000, 100001, false},
      {"grows far past the bound while read", 100000, 8 * kSmallBound, false},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = folder_ / "clips.json";
    std::string bytes;
    // Builds the final content, growth included; a repeating alphabet makes a dropped or doubled
    // piece visible in the comparison.
    for (std::size_t i = 0; i < c.length_bytes + c.grows_by_bytes; ++i) bytes += static_cast<char>('a' + i % 26);
    write_file(path, bytes.substr(0, c.length_bytes));
    files_.bytes_read = 0;
    std::size_t reads = 0;
    files_.before_read = [&] {
      // The counter is raised on each read but the file grows just before the first one, after its
      // length could be taken at the open. With 100000 bytes and 100001 more it ends at 200001,
      // one past the bound.
      if (reads++ == 0 && c.grows_by_bytes > 0) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes.substr(c.length_bytes);
      }
    };
    auto text = read_whole_file(files_, path, LinkPolicy::Refuse, kSmallBound);
    // The hook refers to locals of this round, so it is removed before they go out of scope.
    files_.before_read = nullptr;
    if (c.reads) {
      EXPECT_EQ(text, bytes) << c.name;
      continue;
    }
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().os_code, EFBIG) << c.name;
    EXPECT_EQ(text.error().text(), "File too large (os error 27)") << c.name;
    if (c.grows_by_bytes == 0) {
      EXPECT_EQ(reads, 0u) << c.name << ": read although its length already told";
    } else {
      // Reading one byte past the bound, 200001 here, is what tells a file that ends at the bound
      // from one that goes on.
      EXPECT_EQ(files_.bytes_read, kSmallBound + 1) << c.name << ": read on past the byte that passed the bound";
    }
  }
}

// The pieces are the file's bytes in order; a file past the bound hands over
// no more than the bound before it fails.
TEST_F(WholeFile, PiecesAreTheBytesInOrderUpToTheBound) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 13);
  write_file(folder_ / "journal.jsonl", bytes);
  files_.faults.read_chunk_limit_bytes = 7000;
  // The first bound equals the file's length and must succeed; the second is one byte less and
  // must fail.
  for (std::uint64_t bound : {std::uint64_t{300000}, std::uint64_t{299999}}) {
    auto file = files_.open_for_reading(folder_ / "journal.jsonl", LinkPolicy::Refuse);
    ASSERT_TRUE(file);
    std::string handed;
    std::size_t largest_piece = 0;
    auto read = read_in_pieces(**file, bound, [&](std::string_view piece) {
      handed.append(piece);
      largest_piece = std::max(largest_piece, piece.size());
    });
    EXPECT_LE(largest_piece, 7000u);
    if (bound == bytes.size()) {
      EXPECT_TRUE(read);
      EXPECT_EQ(handed, bytes);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().os_code, EFBIG);
      // The length is known from the open file, so the failure comes before the first piece is
      // handed over.
      EXPECT_TRUE(handed.empty()) << "the length told at once";
    }
  }
}

}  // namespace
}  // namespace larkpin::platform
