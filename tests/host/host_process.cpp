/*
 * Spawns the host with its standard output on a pipe and blocks until its first line, a JSON
 * object with the port and token. Requests then use those two, each on a new connection. If any
 * part of the start fails, the constructor does not throw: the port stays 0, and a test can check
 * the ready line.
 */
#include "host/host_process.h"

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
#include <cstdlib>
#include <random>

#include "json/de.h"

extern char** environ;

namespace larkpin::host_client {

namespace asio = boost::asio;
namespace http = boost::beast::http;

std::filesystem::path HostProcess::built_program() { return LARKPIN_TEST_HOST; }

HostProcess::HostProcess(const std::filesystem::path& data_dir, std::vector<std::pair<std::string, std::string>> environment,
                         std::vector<std::string> extra_args, std::filesystem::path program) {
  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string dir = data_dir.string();
  // These pointers borrow from strings that must live until the spawn. The real port is learned
  // from the ready line.
  std::vector<const char*> argv = {program.c_str(), "--data-dir", dir.c_str(), "--port", "0"};
  for (const std::string& arg : extra_args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // The "=" is part of the match, so overriding PATH leaves PATH_EXTRA alone. Dropping the
    // inherited entry avoids having the key twice.
    for (const auto& [key, value] : environment) replaced = replaced || entry.rfind(key + "=", 0) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the list is complete, since growing it could move the strings.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed by now, so a host that dies silently gives end of file
  // instead of a hang.
  FILE* f = ::fdopen(out[0], "r");
  char line[512] = {0};
  if (spawned == 0 && std::fgets(line, sizeof line, f) != nullptr) ready_line_ = line;
  std::fclose(f);
  auto value = json::parse_value(ready_line_);
  if (value && value->find("port") && value->find("token")) {
    port_ = static_cast<unsigned short>(value->find("port")->as_number().u);
    token_ = value->find("token")->as_string();
    if (auto* companion = value->find("companionPort")) companion_port_ = static_cast<unsigned short>(companion->as_number().u);
  }
}

HostProcess::~HostProcess() {
  // An exit already collected by wait_exit() must not be signalled, as the system may have reused
  // the process number.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> HostProcess::wait_exit() {
  // 500 tries 10 ms apart make the five seconds. Death by a signal gives -1; nothing means it
  // still runs, and the destructor will end it.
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

HttpAnswer HostProcess::request(http::verb verb, const std::string& target, const std::string& body,
                                std::optional<std::string> token) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  // Status 0 marks a failure to exchange messages, with the error text as the body.
  if (ec) return HttpAnswer{0, ec.message()};
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer " + token.value_or(token_));
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  // Comes after the body is set, because it derives the content length from it.
  req.prepare_payload();
  http::write(socket, req, ec);
  if (ec) return HttpAnswer{0, ec.message()};
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res, ec);
  if (ec) return HttpAnswer{0, ec.message()};
  return HttpAnswer{static_cast<int>(res.result_int()), res.body()};
}

std::string HostProcess::post(const std::string& target, const std::string& body) {
  return request(http::verb::post, target, body).body;
}

std::string HostProcess::get(const std::string& target) { return request(http::verb::get, target).body; }

std::filesystem::path temp_dir() {
  // The process number and a random number keep parallel test runs apart.
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("larkpin-host-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace larkpin::host_client
