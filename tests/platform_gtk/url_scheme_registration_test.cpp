// The desktop entry that makes the program the handler of its URL schemes is
// written into the user's applications folder, where other programs of the
// user may have put anything under its temporary name.

#include "platform/linux/gtk/url_scheme_registration.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace larkpin::gtk {
namespace {

// A variable of the environment pointed at a folder while it lives.
class EnvironmentPointedAt {
 public:
  EnvironmentPointedAt(std::string name, const std::filesystem::path& folder) : name_(std::move(name)) {
    if (const char* before = std::getenv(name_.c_str())) before_ = before;
    ::setenv(name_.c_str(), folder.c_str(), 1);
  }
  ~EnvironmentPointedAt() {
    if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvironmentPointedAt(const EnvironmentPointedAt&) = delete;
  EnvironmentPointedAt& operator=(const EnvironmentPointedAt&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// A FIFO under the entry's temporary name fails the registration at once;
// before any xdg-mime runs, so the test needs no main loop. An open that waits
// is let through after two seconds by a reader at the FIFO's other end.
TEST(UrlSchemeRegistration, AFifoUnderTheEntrysTemporaryNameFailsItAtOnce) {
  const auto data_home = std::filesystem::temp_directory_path() /
                         ("larkpin-data-home-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  const auto temporary = data_home / "applications" / (std::string(kDesktopEntryName) + ".tmp");
  std::filesystem::create_directories(temporary.parent_path());
  ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
  // Both the entry's folder and the one xdg-mime would write, should the
  // registration go on, lie in the scratch folder.
  const EnvironmentPointedAt data(std::string("XDG_DATA_HOME"), data_home);
  const EnvironmentPointedAt config(std::string("XDG_CONFIG_HOME"), data_home / "config");

  auto outcome = std::async(std::launch::async, [] {
    std::optional<std::expected<void, std::string>> told;
    register_url_schemes("/usr/bin/larkpin-desktop", {"larkpin"}, [&](std::expected<void, std::string> r) { told = r; });
    return told;
  });
  const bool waited = outcome.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
  EXPECT_FALSE(waited) << "the registration waited on the FIFO";
  const int released = waited ? ::open(temporary.c_str(), O_RDWR | O_NONBLOCK) : -1;
  auto told = outcome.get();
  if (released >= 0) ::close(released);

  ASSERT_TRUE(told.has_value()) << "done was not called before any run";
  ASSERT_FALSE(told->has_value());
  EXPECT_EQ(told->error(), temporary.string() + ": File exists (os error 17)");
  EXPECT_FALSE(std::filesystem::exists(data_home / "applications" / kDesktopEntryName));

  std::error_code ec;
  std::filesystem::remove_all(data_home, ec);
}

}  // namespace
}  // namespace larkpin::gtk
