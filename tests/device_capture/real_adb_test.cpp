// Debian's adb with no device attached: the listing starts its server on
// 127.0.0.1:5037, lists nothing, and the server is ended afterwards.

#include <gtest/gtest.h>

#include "device_capture/bridge/discovery.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/process/posix_process_runner.h"

namespace larkpin::device_capture {
namespace {

TEST(RealAdb, ListsNoDeviceAndEndsItsServer) {
  const std::filesystem::path adb = "/usr/bin/adb";
  if (!std::filesystem::exists(adb)) GTEST_SKIP() << "Debian's adb is not installed (./dev deps)";
  // Its keys and server log go to a scratch home, not the user's.
  const auto home = std::filesystem::temp_directory_path() / ("larkpin-adb-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  platform::PosixProcessRunner runner;
  platform::PosixFileSystem files;
  DeviceTools tools{runner, files};
  auto inventory = list_devices(tools, adb.native());
  EXPECT_EQ(device_inventory_text(inventory), R"({"devices":[],"adbPath":"/usr/bin/adb","adbError":null})");

  auto killed = run_device_tool(runner, adb, {"kill-server"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_TRUE(killed->succeeded());
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace larkpin::device_capture
