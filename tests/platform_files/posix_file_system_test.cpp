#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/files/posix_file_system.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class PosixFiles : public ::testing::Test {
 protected:
  PosixFiles() {
    std::string pattern = (fs::temp_directory_path() / "larkpin-files-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~PosixFiles() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void write_through(const fs::path& path, WriteMode mode, const std::string& bytes) {
    auto file = files_.open_for_writing(path, mode);
    ASSERT_TRUE(file) << file.error().text();
    auto written = (*file)->write(std::span<const char>(bytes.data(), bytes.size()));
    ASSERT_TRUE(written);
    ASSERT_EQ(*written, bytes.size());
    ASSERT_TRUE((*file)->sync_data());
  }

  PosixFileSystem files_;
  fs::path folder_;
};

TEST_F(PosixFiles, WriteModesCreateTruncateAppendOrRefuse) {
  fs::path path = folder_ / "journal.jsonl";
  write_through(path, WriteMode::Append, "one\n");  // created when missing
  write_through(path, WriteMode::Append, "two\n");
  EXPECT_EQ(read_file(path), "one\ntwo\n");

  write_through(path, WriteMode::Truncate, "new");
  EXPECT_EQ(read_file(path), "new");

  auto refused = files_.open_for_writing(path, WriteMode::CreateNew);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "File exists (os error 17)");
  EXPECT_EQ(read_file(path), "new");
  write_through(folder_ / "clip-0001-click.mp4", WriteMode::CreateNew, "mp4");
  EXPECT_EQ(read_file(folder_ / "clip-0001-click.mp4"), "mp4");
}

TEST_F(PosixFiles, NoWriteModeFollowsASymbolicLink) {
  fs::path elsewhere = folder_ / "elsewhere.txt";
  write_file(elsewhere, "keep me");
  fs::path link = folder_ / "manifest-v1.json.tmp";
  fs::create_symlink(elsewhere, link);
  for (WriteMode mode : {WriteMode::Truncate, WriteMode::Append, WriteMode::CreateNew}) {
    auto opened = files_.open_for_writing(link, mode);
    ASSERT_FALSE(opened) << static_cast<int>(mode);
    EXPECT_EQ(opened.error().os_code, mode == WriteMode::CreateNew ? EEXIST : ELOOP);
  }
  EXPECT_EQ(read_file(elsewhere), "keep me");
}

TEST_F(PosixFiles, SizeAndTruncateWorkOnAnAppendedFile) {
  fs::path path = folder_ / "journal.jsonl";
  write_file(path, "line one\npartial");
  auto file = files_.open_for_writing(path, WriteMode::Append);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)->size_bytes(), 16u);
  ASSERT_TRUE((*file)->truncate(9));
  std::string more = "line two\n";
  ASSERT_TRUE((*file)->write(std::span<const char>(more.data(), more.size())));
  EXPECT_EQ(read_file(path), "line one\nline two\n");
}

TEST_F(PosixFiles, RenameReplacesTheTargetAndFailuresCarryTheSystemText) {
  fs::path target = folder_ / "manifest-v1.json";
  write_file(target, "old");
  write_file(folder_ / "manifest-v1.json.tmp", "new");
  ASSERT_TRUE(files_.rename_replacing(folder_ / "manifest-v1.json.tmp", target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(folder_ / "manifest-v1.json.tmp"));

  auto missing = files_.rename_replacing(folder_ / "none.tmp", target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto unreadable = files_.open_for_reading(folder_ / "none.png", LinkPolicy::Follow);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().os_code, ENOENT);

  ASSERT_TRUE(files_.remove_file(target));
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace larkpin::platform
