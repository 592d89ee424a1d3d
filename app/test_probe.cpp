/*
 * Connects to the unix socket named in the environment and carries text lines both ways. Outgoing
 * reports go through send_line, where a mutex keeps lines from different threads apart. Incoming
 * bytes are cut into lines on a reader thread, and each line is posted to the main loop, where
 * handle_command turns it into a call on the app or the shell. attach must come before any command
 * or page load of "main", because it sets the pointers they use.
 */
#include "test_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/thread_names.h"
#include "capture_records/enums.h"
#include "platform/linux/gtk/main_loop.h"
#include "commands/menu_bar.h"

namespace larkpin::app {

namespace {
// A line break inside a payload would end the message early, so each becomes a space: "a\r\nb"
// leaves with two spaces.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}
}  // namespace

std::unique_ptr<TestProbe> TestProbe::from_environment() {
  const char* path = std::getenv("LARKPIN_TEST_PROBE");
  if (!path || !*path) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path exactly as long as the array is
  // refused; the strcpy below relies on this.
  if (std::strlen(path) >= sizeof address.sun_path) return nullptr;
  std::strcpy(address.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, which rules out make_unique. From here the object owns the
  // descriptor.
  return std::unique_ptr<TestProbe>(new TestProbe(fd));
}

TestProbe::~TestProbe() { ::close(fd_); }

std::unique_ptr<ProgramProbe> make_program_probe() { return TestProbe::from_environment(); }

void TestProbe::send_line(std::string line) {
  line += '\n';
  // Held over the whole loop, so a line sent in several pieces is not mixed with another.
  std::lock_guard lock(write_mutex_);
  std::string_view rest = line;
  while (!rest.empty()) {
    // send may accept only part of the line, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error instead of a SIGPIPE; the rest of the line is then dropped.
    ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TestProbe::attach(commands::App& app, gtk::GtkShell& shell) {
  app_ = &app;
  shell_ = &shell;
  int fd = fd_;
  std::thread([this, fd] {
    name_current_thread(thread_names::kTestProbe);
    std::string pending;
    char buffer[4096];
    while (true) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t newline;
      // One read may bring several lines or stop inside one: "menu a\nex" posts "menu a" and keeps
      // "ex" for the next read.
      while ((newline = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        gtk::post_to_main([this, line] { handle_command(line); });
      }
    }
  }).detach();
}

void TestProbe::handle_command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "status") {
    std::string word, device;
    in >> word >> device;
    for (auto status : {capture_records::SessionStatus::Ready, capture_records::SessionStatus::Recording,
                        capture_records::SessionStatus::Paused, capture_records::SessionStatus::Finalizing,
                        capture_records::SessionStatus::Completed, capture_records::SessionStatus::Failed}) {
      // Any second word other than "device", or none, selects the desktop side; an unknown status
      // word matches nothing and is ignored.
      if (capture_records::word(status) == word) commands::refresh_menu_bar(
            *app_, device == "device" ? commands::CaptureSide::Device : commands::CaptureSide::Desktop, status);
    }
  } else if (verb == "menu") {
    std::string id;
    in >> id;
    commands::handle_menu_event(*app_, id);
  } else if (verb == "exit") {
    int code = 0;
    in >> code;
    shell_->request_exit(code);
  } else if (verb == "eval") {
    std::string tag, label;
    in >> tag >> label;
    std::string body;
    // Takes the rest of the line, spaces included, so a script body needs no quoting but must fit
    // on one line.
    std::getline(in, body);
    // The tag is sent back with the result so that the listener can pair answers with requests.
    shell_->evaluate_for_probe(label, body, [this, tag](std::string result) {
      send_line("eval-result " + tag + " " + one_line(result));
    });
  } else if (verb == "close") {
    std::string label;
    in >> label;
    shell_->request_close(label);
  } else if (verb == "xid") {
    std::string label;
    in >> label;
    send_line("xid " + label + " " + std::to_string(shell_->x_window_id(label)));
  }
}

void TestProbe::deep_link(std::string_view url) { send_line("deep-link " + one_line(url)); }

void TestProbe::page_loaded(std::string_view label) {
  send_line("loaded " + std::string(label));
  if (label != "main" || painted_) return;
  // Set before the script answers, so a second load of the main page starts no second report.
  painted_ = true;
  // Two animation frames after the fonts are ready: the page has drawn.
  shell_->evaluate_for_probe(
      label,
      "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); "
      "return document.getElementById('root') ? document.getElementById('root').childElementCount : -1;",
      [this](std::string result) { send_line("painted main " + one_line(result)); });
}

void TestProbe::page_answered(std::string_view label, std::string_view script) {
  send_line("answer " + std::string(label) + " " + one_line(script));
}

void TestProbe::event_emitted(std::string_view event, std::string_view payload) {
  send_line("event " + std::string(event) + " " + one_line(payload));
}

}  // namespace larkpin::app
