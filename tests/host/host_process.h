#pragma once
// Drives a larkpin-test-host process from tests: starts it with a data folder
// (and extra environment, such as the display to capture), reads its ready
// line, and sends it authorised HTTP requests on 127.0.0.1.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace larkpin::host_client {

struct HttpAnswer {
  int status = 0;
  std::string body;
};

class HostProcess {
 public:
  // The program is the built test host unless a test names another copy of it.
  explicit HostProcess(const std::filesystem::path& data_dir,
                       std::vector<std::pair<std::string, std::string>> environment = {},
                       std::vector<std::string> extra_args = {}, std::filesystem::path program = built_program());
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The exit code, waiting at most about five seconds.
  std::optional<int> wait_exit();
  HttpAnswer request(boost::beast::http::verb verb, const std::string& target, const std::string& body = "",
                     std::optional<std::string> token = std::nullopt);
  std::string post(const std::string& target, const std::string& body = "{}");
  std::string get(const std::string& target);

  // The test host of this build, at the top of the build tree.
  static std::filesystem::path built_program();

  pid_t pid() const { return pid_; }
  const std::string& ready_line() const { return ready_line_; }
  const std::string& token() const { return token_; }
  // The companion listener's loopback port (any free one in the host).
  unsigned short companion_port() const { return companion_port_; }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string ready_line_;
  unsigned short port_ = 0;
  unsigned short companion_port_ = 0;
  std::string token_;
};

// A fresh folder under the system's temporary folder.
std::filesystem::path temp_dir();

}  // namespace larkpin::host_client
