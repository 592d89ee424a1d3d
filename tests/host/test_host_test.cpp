// Starts larkpin-test-host, invokes commands over HTTP, reads events and the
// recorded shell, and quits it.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "json/de.h"
#include "json/writer.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

struct HttpAnswer {
  int status = 0;
  std::string body;
};

class HostProcess {
 public:
  explicit HostProcess(const std::filesystem::path& data_dir) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string dir = data_dir.string();
    const char* argv[] = {LARKPIN_TEST_HOST, "--data-dir", dir.c_str(), "--port", "0", nullptr};
    EXPECT_EQ(posix_spawn(&pid_, LARKPIN_TEST_HOST, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[512] = {0};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    ready_line_ = line;
    auto value = larkpin::json::parse_value(ready_line_);
    EXPECT_TRUE(value.has_value()) << ready_line_;
    if (value) {
      port_ = static_cast<unsigned short>(value->find("port")->as_number().u);
      token_ = value->find("token")->as_string();
    }
  }

  ~HostProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  // The exit code, waiting at most about five seconds.
  std::optional<int> wait_exit() {
    for (int k = 0; k < 500; ++k) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return std::nullopt;
  }

  HttpAnswer request(http::verb verb, const std::string& target, const std::string& body = "",
                     std::optional<std::string> token = std::nullopt) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token.value_or(token_));
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return HttpAnswer{static_cast<int>(res.result_int()), res.body()};
  }

  std::string post(const std::string& target, const std::string& body = "{}") {
    return request(http::verb::post, target, body).body;
  }
  std::string get(const std::string& target) { return request(http::verb::get, target).body; }

  const std::string& ready_line() const { return ready_line_; }
  const std::string& token() const { return token_; }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string ready_line_;
  unsigned short port_ = 0;
  std::string token_;
};

std::filesystem::path temp_dir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("larkpin-host-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(TestHost, InvokesCommandsRecordsTheShellAndQuits) {
  auto dir = temp_dir();
  HostProcess host(dir);
  ASSERT_EQ(host.token().size(), 64u) << host.ready_line();

  // No token, a wrong token: refused.
  EXPECT_EQ(host.request(http::verb::post, "/invoke/capture_support", "{}", std::string("")).status, 401);
  EXPECT_EQ(host.request(http::verb::get, "/events?after=0", "", std::string(host.token().size(), 'a')).status, 401);

  EXPECT_EQ(host.post("/invoke/capture_support"),
            R"({"ok":{"platform":"windows","supported":true,"minimumSystemVersion":"10","screenRecordingGranted":true,)"
            R"("inputMonitoringGranted":true,"accessibilityGranted":true,"targets":["window","display"],"videoCaptureSupported":true}})");
  EXPECT_EQ(host.post("/invoke/request_screen_recording_permission"), R"({"ok":"unsupported"})");
  EXPECT_EQ(host.post("/invoke/nope"), R"({"err":"Command nope not found"})");
  EXPECT_EQ(host.post("/invoke/set_capture_mode", "{}"),
            R"({"err":"invalid args `mode` for command `set_capture_mode`: command set_capture_mode missing required key mode"})");
  std::string view = host.post("/invoke/set_clip_length", R"({"length":"long"})");
  EXPECT_NE(view.find(R"("clipLength":"long")"), std::string::npos) << view;
  EXPECT_NE(host.post("/invoke/shortcut_bindings").find(R"("registered":true)"), std::string::npos);
  // An asynchronous command answers from its task.
  EXPECT_EQ(host.post("/invoke/show_countdown_overlay", R"({"seconds":3})"), R"({"ok":null})");
  // A folder dialog answered from the queue.
  auto picked = dir / "picked";
  std::filesystem::create_directories(picked);
  std::string answers = R"({"answers":[)";
  larkpin::json::append_json_string(answers, picked.string());
  answers += "]}";
  EXPECT_EQ(host.post("/shell/dialog", answers), R"({"ok":null})");
  std::string chosen = host.post("/invoke/choose_capture_root");
  EXPECT_NE(chosen.find(R"("isDefaultRoot":false)"), std::string::npos) << chosen;

  EXPECT_EQ(host.post("/shell/shortcut", R"({"accelerator":"Ctrl+Shift+R"})"), R"({"ok":null})");
  EXPECT_EQ(host.post("/shell/shortcut", R"({"accelerator":"Ctrl+Shift+Q"})"), R"({"err":"accelerator not registered"})");
  EXPECT_EQ(host.post("/window/set_title", R"({"title":"Larkpin Desktop"})"), R"({"ok":null})");
  EXPECT_EQ(host.get("/events?after=0"), R"([{"seq":1,"event":"desktop://shortcut","payload":{"action":"toggle"}}])");
  EXPECT_EQ(host.get("/events?after=1"), "[]");

  auto shell = larkpin::json::parse_value(host.get("/shell"));
  ASSERT_TRUE(shell.has_value());
  const auto* tray = shell->find("tray");
  ASSERT_TRUE(tray && tray->is_object());
  EXPECT_EQ(tray->find("tooltip")->as_string(), "Larkpin · 대기 중");
  EXPECT_FALSE(tray->find("visible")->as_bool());
  EXPECT_EQ(tray->find("entries")->as_array().size(), 10u);
  EXPECT_EQ(shell->find("accelerators")->as_array().size(), 3u);
  bool countdown = false;
  for (const auto& w : shell->find("windows")->as_array()) {
    if (w.find("label")->as_string() == "countdown") {
      countdown = true;
      EXPECT_EQ(w.find("url")->as_string(), "index.html?window=countdown&seconds=3");
      EXPECT_TRUE(w.find("ignoreCursorEvents")->as_bool());
    }
    if (w.find("label")->as_string() == "main") {
      EXPECT_EQ(w.find("title")->as_string(), "Larkpin Desktop");
    }
  }
  EXPECT_TRUE(countdown);

  // settings.json in the data folder.
  std::ifstream in(dir / "settings.json");
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("\"clipLength\": \"long\""), std::string::npos);

  // Nothing records: quitting ends the host with code 0.
  EXPECT_EQ(host.post("/invoke/quit_desktop_app"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(TestHost, ShellQuitEndsTheHost) {
  auto dir = temp_dir();
  HostProcess host(dir);
  EXPECT_EQ(host.post("/shell/quit"), R"({"ok":null})");
  EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
