// The credential store without a secret service on the session bus: every
// call fails with the store's own text, and nothing is written anywhere else.

#include "platform/linux/secrets/secret_credential_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

extern char** environ;

namespace larkpin::secrets {
namespace {

namespace fs = std::filesystem;

class NoSecretService : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t bus = -1;
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("larkpin-secrets-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir / "home");
    std::string address = "unix:path=" + (dir / "bus").string();
    std::string address_arg = "--address=" + address;
    const char* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", address_arg.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&bus, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    for (int i = 0; i < 300 && !fs::exists(dir / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A bus with no service files: nothing can be activated as the secret service.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override {
    if (bus > 0) {
      ::kill(bus, SIGKILL);
      ::waitpid(bus, nullptr, 0);
    }
    fs::remove_all(dir);
  }
};

TEST_F(NoSecretService, EveryCallFailsWithTheStoresText) {
  SecretServiceCredentialStore store;
  auto set = store.set("com.larkpin.desktop", "cloud-api-token", "s3cret");
  ASSERT_FALSE(set.has_value());
  EXPECT_FALSE(set.error().empty());
  auto got = store.get("com.larkpin.desktop", "cloud-api-token");
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(got.error().empty());
  EXPECT_FALSE(store.remove("com.larkpin.desktop", "cloud-api-token").has_value());
  // No plain-text fallback: the secret appears in no file of the home folder.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "home")) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

}  // namespace
}  // namespace larkpin::secrets
