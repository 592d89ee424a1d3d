// The message with which a later start hands itself to the running process,
// and the private runtime folder the guard falls back to in the shared /tmp.

#include "platform/linux/gtk/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace larkpin::gtk {
namespace {

// Exercises two pieces the single-instance guard is built on. An argument list and working
// directory are encoded to one byte string and decoded again, and damaged strings must give no
// value. For the runtime folder, each SharedTmp test gets its own scratch root, puts something or
// nothing at the folder path, calls private_runtime_folder and compares the path or the exact
// error text it returns.
TEST(ForwardedStart, RoundTripsArgumentsWithAnyBytes) {
  // The explicit length 4 keeps the bytes after the NUL; built from the bare literal, the argument
  // would end at "x". The empty argument must also survive in its place.
  ForwardedStart start{{"/usr/bin/larkpin-desktop", "larkpin://import?a=1&b=2", "", std::string("x\0y\n", 4), "녹화"},
                       "/home/u/작업"};
  auto back = decode_forwarded_start(encode_forwarded_start(start));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->working_directory, start.working_directory);
}

TEST(ForwardedStart, RefusesCutOrPaddedMessages) {
  std::string good = encode_forwarded_start({{"a", "bc"}, "/"});
  // Tries each proper prefix, from the empty string to one byte short of the whole message.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decode_forwarded_start(good.substr(0, cut)).has_value()) << cut;
  }
  EXPECT_FALSE(decode_forwarded_start(good + "x").has_value());
  // Read as a 32-bit count in either byte order, these bytes give 4,294,967,295, far more than the
  // message could hold.
  EXPECT_FALSE(decode_forwarded_start(std::string("\xff\xff\xff\xff", 4)).has_value());
}

// A scratch folder standing in for the shared temporary directory.
struct SharedTmp : ::testing::Test {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("larkpin-runtime-test-" + std::to_string(::getpid()) + "-" +
                                std::to_string(std::random_device{}()));
  // Built from root, so it must stay declared after it. SetUp creates only root, which leaves this
  // path free for each test.
  std::filesystem::path folder = root / "larkpin-runtime-1000";
  void SetUp() override { std::filesystem::create_directories(root); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // lstat looks at the entry itself, not at what a link leads to. The mask 07777 drops the file
  // type but keeps the set-id and sticky bits, so a stray one would show.
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

TEST_F(SharedTmp, AMissingFolderIsCreatedPrivateWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{0777}}) {
    std::filesystem::remove_all(folder);
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could leave the test early. A mask of 0777 would strip a plain mkdir to mode 0000, so the
    // 0700 expected below can't come from mkdir's mode alone.
    mode_t before = ::umask(mask);
    auto made = private_runtime_folder(folder);
    ::umask(before);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, folder);
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  // Made once, it is taken as it is the next time.
  EXPECT_TRUE(private_runtime_folder(folder).has_value());
}

TEST_F(SharedTmp, AFolderAnotherUserCouldChangeIsRefused) {
  const std::filesystem::path elsewhere = root / "elsewhere";
  // The link's target is itself a private folder, so the link is the only ground for refusing that
  // case.
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string refusal;
  };
  const std::string shown = folder.string();
  const std::vector<Case> cases = {
      {"world-writable", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0777); },
       "the runtime folder " + shown + " is not private (mode 0777, not 0700)"},
      {"sticky and world-writable", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 01777); },
       "the runtime folder " + shown + " is not private (mode 1777, not 0700)"},
      {"readable by the group", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0750); },
       "the runtime folder " + shown + " is not private (mode 0750, not 0700)"},
      {"a link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere, folder); },
       "the runtime folder " + shown + " is a symbolic link"},
      {"a dangling link", [&] { std::filesystem::create_directory_symlink(root / "nowhere", folder); },
       "the runtime folder " + shown + " is a symbolic link"},
      {"a file", [&] { std::ofstream(folder) << "x"; }, "the runtime folder " + shown + " is not a folder"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's entry. remove_all deletes a link without following it, so
    // elsewhere survives.
    std::filesystem::remove_all(folder);
    c.plant();
    auto made = private_runtime_folder(folder);
    ASSERT_FALSE(made.has_value()) << c.name;
    EXPECT_EQ(made.error(), c.refusal) << c.name;
  }
}

TEST_F(SharedTmp, AFolderOwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  // Mode 0700 is right here, which leaves the owner as the only reason to refuse.
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
  auto made = private_runtime_folder(folder);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "the runtime folder " + folder.string() + " belongs to another user (uid 4321)");
}

TEST_F(SharedTmp, AFolderThatCannotBeMadeSaysWhy) {
  // Only the last folder may be created; the absent parent makes that fail with ENOENT, which is
  // error 2 on Linux.
  auto made = private_runtime_folder(root / "missing-parent" / "larkpin-runtime-1000");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "cannot create the runtime folder " + (root / "missing-parent" / "larkpin-runtime-1000").string() +
                              ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace larkpin::gtk
