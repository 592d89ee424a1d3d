// larkpin-atspi-probe: answers the desktop program's accessibility queries.
//
// libatspi keeps one connection to the accessibility bus per process, and in
// a GTK program that connection also serves the program's own widgets
// through the accessibility bridge on the GTK main loop. Queries made from
// another thread of the program would dispatch the bridge's handlers off
// that loop, so the queries run here instead, in a process without GTK. Its
// main loop dispatches the bus (focus events keep the focus cache current)
// and reads one request a line from standard input; each answer is one line
// on standard output. The probe ends when its standard input closes.

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/desktop/atspi_probe/atspi_tree.h"
#include "platform/linux/desktop/atspi_protocol.h"

namespace {

using namespace larkpin::platform::linux_desktop;

struct Probe {
  atspi_tree::Tree* tree = nullptr;
  GMainLoop* loop = nullptr;
  std::string pending;
};

bool write_line(const std::string& line) {
  std::string out = line + "\n";
  std::size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + at, out.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string answer(atspi_tree::Tree& tree, const std::string& line) {
  const auto request = atspi_protocol::decode_request(line);
  if (!request) return atspi_protocol::encode_answer(std::nullopt);
  if (request->kind == atspi_protocol::Request::Kind::Focus) {
    return atspi_protocol::encode_answer(tree.focused_element(request->pid));
  }
  return atspi_protocol::encode_answer(tree.element_at(request->x, request->y, request->pid));
}

gboolean on_input(GIOChannel*, GIOCondition condition, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (condition & G_IO_IN) {
    char chunk[4096];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
      probe->pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = probe->pending.find('\n')) != std::string::npos) {
        const std::string line = probe->pending.substr(0, nl);
        probe->pending.erase(0, nl + 1);
        if (!write_line(answer(*probe->tree, line))) {
          g_main_loop_quit(probe->loop);
          return G_SOURCE_REMOVE;
        }
      }
      return G_SOURCE_CONTINUE;
    }
  }
  g_main_loop_quit(probe->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  // Ends with the program that started it, even if that one dies.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::signal(SIGPIPE, SIG_IGN);
  atspi_tree::Tree tree;
  if (!tree.ok()) {
    write_line("unavailable");
    return 1;
  }
  Probe probe;
  probe.tree = &tree;
  probe.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &probe);
  if (!write_line("ready")) return 1;
  g_main_loop_run(probe.loop);
  g_io_channel_unref(input);
  g_main_loop_unref(probe.loop);
  return 0;
}
