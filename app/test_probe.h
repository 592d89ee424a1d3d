#pragma once
// An observation channel for the program's own end-to-end tests, and only
// for them: it exists when LARKPIN_TEST_PROBE names a unix socket at start,
// on which a test listens. The program then reports, one line each:
//   loaded <label>               a page finished loading
//   painted <label> <json>       the main page drew its first frames (<json>: child count of #root)
//   event <name> <payload>       an event sent to the pages
//   answer <label> <script>      an answer sent to a page
//   deep-link <url>              a link handed to the cloud client
// and takes, one line each:
//   status <word> [device]       reports a capture status to the tray
//   menu <id>                    a tray menu choice
//   exit <code>                  the event loop's exit request
//   close <label>                a close request, as from the window's close button
//   eval <tag> <label> <body>    runs an async script body in a page → eval-result <tag> <json>
//   xid <label>                  → xid <label> <X window id>
// Without the variable nothing of this runs. Only the test variant of the
// program, larkpin-desktop-probe, is built with it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "program_probe.h"

namespace larkpin::app {

class TestProbe final : public ProgramProbe {
 public:
  static std::unique_ptr<TestProbe> from_environment();
  ~TestProbe() override;

  void attach(commands::App& app, gtk::GtkShell& shell) override;
  void deep_link(std::string_view url) override;

  void page_loaded(std::string_view label) override;
  void page_answered(std::string_view label, std::string_view script) override;
  void event_emitted(std::string_view event, std::string_view payload) override;

 private:
  explicit TestProbe(int fd) : fd_(fd) {}
  void send_line(std::string line);
  void handle_command(const std::string& line);

  int fd_;
  std::mutex write_mutex_;
  commands::App* app_ = nullptr;
  gtk::GtkShell* shell_ = nullptr;
  bool painted_ = false;
};

}  // namespace larkpin::app
