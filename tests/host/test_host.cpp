// larkpin-test-host: the whole command layer over a headless shell double,
// reachable over HTTP on 127.0.0.1 for browser tests and end-to-end checks.
// Never installed or shipped.
//
//   larkpin-test-host --data-dir DIR [--port N] [--web-root DIR] [--companion-port N] [--url LINK]...
//
// When ready it prints one line {"port":N,"token":"…","companionPort":M} to stdout. Every API
// request needs "Authorization: Bearer <token>"; the static files of the web
// interface (GET of any other path) are served without it, since a browser
// opening the page cannot send the header.

#include <utility>  // before Asio

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string_view>

#include "fakes/fake_desktop_shell.h"
#include "host_managers.h"
#include "lifecycle.h"
#include "program_setup.h"
#include "json/de.h"
#include "json/writer.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/page_bridge/scheme_responses.h"
#include "manifest/security_settings.h"
#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/internal/async.h"
#include "commands/menu_bar.h"
#include "commands/shortcuts.h"
#include "static_content.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace larkpin::host {
namespace {

// Filled by main from the command line. A port left at 0 lets the system choose a free one, and
// main prints the port actually bound. Without --web-root the folder fixed at build time is
// served.
struct Options {
  std::filesystem::path data_dir;
  unsigned short port = 0;
  unsigned short companion_port = 0;
  std::filesystem::path web_root = LARKPIN_WEB_DIST_DIR;
  std::vector<std::string> urls;  // the program arguments of a first start
};

// Each of the 32 rounds keeps the low 8 bits of one draw and writes them as two hex digits, so the
// token is 64 characters long: a draw ending in 0xAF adds "af". Hex digits need no escaping,
// neither in the JSON ready line nor in an image's query.
std::string random_token() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int k = 0; k < 32; ++k) {
    unsigned v = rd() & 0xFF;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

// Runs over the longer of the two lengths and gathers differences with OR instead of returning at
// the first one, so the time taken does not tell how many leading characters matched. Unequal
// lengths set diff to 1 at the start, and nothing clears it later; the shorter string is read as
// if padded with zeros.
bool constant_time_equal(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char x = k < a.size() ? static_cast<unsigned char>(a[k]) : 0;
    unsigned char y = k < b.size() ? static_cast<unsigned char>(b[k]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    // An escape needs two more characters after the '%', so "%41" becomes "A" while a trailing
    // "%4" is copied as it stands. The same goes for a '%' whose next two characters do not both
    // parse as hex.
    if (in[k] == '%' && k + 2 < in.size()) {
      int v = 0;
      auto r = std::from_chars(in.data() + k + 1, in.data() + k + 3, v, 16);
      if (r.ec == std::errc() && r.ptr == in.data() + k + 3) {
        out += static_cast<char>(v);
        // Skips the two digits; the loop's own increment then steps past the '%'.
        k += 2;
        continue;
      }
    }
    out += in[k];
  }
  return out;
}

// The value of `test-host-token=` among the query's `&`-separated parameters.
std::optional<std::string_view> query_token(std::string_view query) {
  // The key is compared only at the start of a parameter, so a longer name that merely ends in it
  // does not match. The returned view points into the caller's query string, is not
  // percent-decoded, and must not outlive that string.
  constexpr std::string_view key = "test-host-token=";
  while (!query.empty()) {
    std::string_view parameter = query.substr(0, query.find('&'));
    if (parameter.starts_with(key)) return parameter.substr(key.size());
    // Drops the parameter and its '&': for "v=1&test-host-token=ab" that is 4 characters. The last
    // parameter has no '&', and the minimum keeps remove_prefix from going past the end.
    query.remove_prefix(std::min(query.size(), parameter.size() + 1));
  }
  return std::nullopt;
}

std::string ok_body(std::string_view json) { return "{\"ok\":" + std::string(json) + "}"; }
std::string err_body(std::string_view json) { return "{\"err\":" + std::string(json) + "}"; }
// Takes plain text and quotes and escapes it as a JSON string; err_body and ok_body instead insert
// their argument unchanged, so it must already be JSON.
std::string err_text(std::string_view text) {
  std::string s;
  json::append_json_string(s, text);
  return err_body(s);
}

// Exit requests end the host once the answer that caused them is sent.
class HostExit final : public platform::ExitFacility {
 public:
  HostExit(fakes::FakeDesktopShell& shell, asio::io_context& io) : shell_(shell), io_(io) {}
  // Only notes the exit. Stopping the loop here would cut off the answer to the very request that
  // asked for it, so serve_connection stops the loop after writing. The code is stored before the
  // flag, so whoever sees stopping() also sees the right code().
  void request_exit(int code) override {
    shell_.request_exit(code);
    code_ = code;
    stopping_ = true;
  }
  bool stopping() const { return stopping_; }
  int code() const { return code_; }

 private:
  fakes::FakeDesktopShell& shell_;
  [[maybe_unused]] asio::io_context& io_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> code_ = 0;
};

// Member order matters here: members are built top to bottom and destroyed in reverse. The options
// come first because the paths and the web folder are made from them, and the shell, files and
// runtime stand before the application that is handed them.
struct Host {
  Options options;
  std::string token = random_token();
  asio::io_context io;
  fakes::FakeDesktopShell shell;
  platform::FixedAppPaths paths{options.data_dir};
  platform::PosixFileSystem files;
  commands::AsyncRuntime runtime{4, 4};
  HostExit exit{shell, io};
  std::unique_ptr<commands::App> app;
  // Destroyed before the application they were registered in.
  std::unique_ptr<app::ProgramStates> managers;
  // Ended first: its companion listener's connection reaches the application's states.
  std::unique_ptr<app::ProgramSetup> setup;
  FolderContent web{files, options.web_root};

  // Wires the application to the doubles, then registers the managers, then runs the set-up with
  // the first start's links; each step needs the result of the one before. A failed set-up throws,
  // which main turns into exit code 101.
  explicit Host(Options o) : options(std::move(o)), paths(options.data_dir), web(files, options.web_root) {
    commands::ShellFacilities f;
    f.windows = &shell;
    f.events = &shell;
    // The exit facility is the one role not given straight to the shell double: HostExit passes
    // the request on to it and also raises the flag that ends the loop.
    f.exit = &exit;
    f.opener = &shell;
    f.dialogs = &shell;
    f.tray = &shell;
    f.shortcuts = &shell;
    f.paths = &paths;
    f.files = &files;
    app = std::make_unique<commands::App>(f, runtime);
    managers = register_managers(*app);
    setup = std::make_unique<app::ProgramSetup>(
        *managers, app::SetupChoices{options.companion_port, app::ListenerFailureText::ListenerTextAlone,
                                     [this](std::string_view line) { shell.add_stderr_line(std::string(line)); }});
    HostDeepLinks links(options.urls);
    if (auto ran = setup->run(*app, links); !ran) throw std::runtime_error(ran.error());
  }

  ~Host() {
    // The set-up goes while the runtime and the application still exist, and the runtime is shut
    // down before the members, the application among them, are destroyed.
    setup.reset();
    runtime.shutdown();
  }
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response make_response(const Request& req, http::status status, std::string body,
                       std::string content_type = "application/json") {
  Response res{status, req.version()};
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Sets the length header from the body, so it has to come after the body is in place.
  res.prepare_payload();
  return res;
}

// Runs one command on the host's main loop and awaits its one answer.
asio::awaitable<std::string> invoke(Host& host, std::string command, page_bridge::Payload payload) {
  // The timer never runs out by itself; it serves as a signal the coroutine can wait on. The
  // answer and the timer are shared with the reply callback, so both stay alive for as long as the
  // callback does.
  auto executor = co_await asio::this_coro::executor;
  auto answer = std::make_shared<std::optional<page_bridge::Answer>>();
  auto timer = std::make_shared<asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
  page_bridge::Reply reply([answer, timer, &host](page_bridge::Answer a) {
    // The reply may come from a worker thread or from within invoke_command itself. Posting to the
    // loop means the answer is written and the timer cancelled on the same thread that runs this
    // coroutine, so no lock is needed.
    asio::post(host.io, [answer, timer, a = std::move(a)]() mutable {
      *answer = std::move(a);
      timer->cancel();
    });
  });
  commands::invoke_command(*host.app, page_bridge::Invocation{std::move(command), std::move(payload), reply});
  // Waits only while there is no answer, and checks again after each wake-up. No answer can slip
  // in between the check and the wait, since the posted handler needs the loop's single thread.
  // Cancelling ends the wait with an error code, which is taken into ec so that it does not throw.
  while (!answer->has_value()) {
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return (*answer)->ok ? ok_body((*answer)->json) : err_body((*answer)->json);
}

std::optional<json::Value> parse_body(const Request& req) {
  std::string_view body = req.body();
  // A body that is empty or only white space counts as {}, so commands without arguments can be
  // posted bare. Nothing returned means the text did not parse; valid JSON that is no object, such
  // as [1], is passed on.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::Value::empty_object();
  auto v = json::parse_value(body);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::string events_json(Host& host, std::uint64_t after) {
  std::string out = "[";
  bool first = true;
  // The name is escaped here but the payload is inserted as it is, so the shell must hold it as
  // JSON text. One event gives [{"seq":1,"event":"x","payload":{}}], and none gives [].
  for (const auto& e : host.shell.events_after(after)) {
    if (!first) out += ',';
    first = false;
    out += "{\"seq\":" + std::to_string(e.seq) + ",\"event\":";
    json::append_json_string(out, e.name);
    out += ",\"payload\":" + e.payload + "}";
  }
  out += "]";
  return out;
}

// Splits off the query, serves web files without a token, then checks the token once for all the
// endpoints below it. A new endpoint belongs after that check, and its prefix must be added to
// `api`, or the request is treated as one for a web file. Status 400 marks an unusable request
// body, whereas a command's own failure comes back as 200 with an "err" body.
asio::awaitable<Response> handle(Host& host, const Request& req) {
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  // These are prefix tests, so a web file whose path begins with, say, "/events" or "/shell" is
  // never looked up in the web folder.
  bool api = path.starts_with("/invoke/") || path.starts_with("/events") || path.starts_with("/shell") ||
             path.starts_with("/window/") || path.starts_with("/asset/");
  if (!api) {
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      co_return make_response(req, http::status::method_not_allowed, err_text("method not allowed"));
    if (auto file = host.web.find(path))
      co_return make_response(req, http::status::ok, std::move(file->bytes), file->content_type);
    co_return make_response(req, http::status::not_found, "not found (the web interface is served from " +
                                                              host.options.web_root.string() + ")",
                            "text/plain; charset=utf-8");
  }
  auto auth_field = req[http::field::authorization];
  std::string_view auth(auth_field.data(), auth_field.size());
  // The prefix is 7 characters long. Testing it first also protects substr, which would throw on a
  // shorter header; a missing header reads as empty and fails here.
  bool bearer = auth.starts_with("Bearer ") && constant_time_equal(auth.substr(7), host.token);
  // An <img> of the page cannot send a header, so an image may carry the token in its query instead.
  auto image_token = req.method() == http::verb::get && path.starts_with("/asset/") ? query_token(query) : std::nullopt;
  // The query token counts for GET requests below /asset/ only; on any other request image_token
  // is empty, so a token in the query of a command or of /events changes nothing.
  bool image_key = image_token.has_value() && constant_time_equal(*image_token, host.token);
  if (!bearer && !image_key)
    co_return make_response(req, http::status::unauthorized, err_text("missing or wrong bearer token"));

  bool post = req.method() == http::verb::post;
  if (post && path.starts_with("/invoke/")) {
    // Cuts the 8 characters of "/invoke/" and decodes the rest. An unknown name is not caught
    // here; the dispatcher answers it with an error.
    std::string command = percent_decode(path.substr(8));
    auto body = parse_body(req);
    if (!body) co_return make_response(req, http::status::bad_request, err_text("the body is not JSON"));
    // GCC 12 mishandles temporaries inside a co_await expression: name the operation first.
    auto invoking = invoke(host, command, page_bridge::Payload(std::move(*body)));
    std::string answer = co_await std::move(invoking);
    co_return make_response(req, http::status::ok, answer);
  }
  if (req.method() == http::verb::get && path == "/events") {
    // Stays 0, which asks for the events from the start, when the number is missing, malformed or
    // too large. Parsing stops at the first non-digit, so "after=12&x=1" gives 12, but the
    // parameter must come first in the query.
    std::uint64_t after = 0;
    if (query.starts_with("after=")) std::from_chars(query.data() + 6, query.data() + query.size(), after);
    co_return make_response(req, http::status::ok, events_json(host, after));
  }
  if (req.method() == http::verb::get && path == "/shell")
    co_return make_response(req, http::status::ok, host.shell.state_json());
  if (post && path.starts_with("/shell/")) {
    auto body = parse_body(req);
    if (!body) co_return make_response(req, http::status::bad_request, err_text("the body is not JSON"));
    if (path == "/shell/dialog") {
      const json::Value* answers = body->find("answers");
      if (!answers || !answers->is_array())
        co_return make_response(req, http::status::bad_request, err_text("answers must be an array"));
      // The answers keep their order. An entry that is not a string is queued as no value, so
      // ["/a", null] gives one path and then one empty answer.
      std::vector<std::optional<std::string>> queued;
      for (const auto& a : answers->as_array()) {
        if (a.is_string()) queued.emplace_back(a.as_string());
        else queued.emplace_back(std::nullopt);
      }
      host.shell.queue_dialog_answers(std::move(queued));
      co_return make_response(req, http::status::ok, ok_body("null"));
    }
    if (path == "/shell/menu") {
      const json::Value* id = body->find("id");
      if (!id || !id->is_string()) co_return make_response(req, http::status::bad_request, err_text("id must be a string"));
      commands::handle_menu_event(*host.app, id->as_string());
      co_return make_response(req, http::status::ok, ok_body("null"));
    }
    if (path == "/shell/shortcut") {
      const json::Value* text = body->find("accelerator");
      if (!text || !text->is_string())
        co_return make_response(req, http::status::bad_request, err_text("accelerator must be a string"));
      auto accelerator = platform::parse_accelerator(text->as_string());
      if (!accelerator) co_return make_response(req, http::status::bad_request, err_text(accelerator.error()));
      // Checked before delivery, so that only an accelerator the application has registered can
      // fire. An accelerator that does not parse is a bad request, while a well-formed but
      // unregistered one is an ordinary "err" answer.
      if (!host.shell.is_registered(*accelerator))
        co_return make_response(req, http::status::ok, err_text("accelerator not registered"));
      // One request stands for a whole key stroke: the press, then the release.
      commands::on_global_shortcut(*host.app, *accelerator, platform::KeyState::Pressed);
      commands::on_global_shortcut(*host.app, *accelerator, platform::KeyState::Released);
      co_return make_response(req, http::status::ok, ok_body("null"));
    }
    if (path == "/shell/second-start") {
      const json::Value* argv = body->find("argv");
      if (!argv || !argv->is_array()) co_return make_response(req, http::status::bad_request, err_text("argv must be an array"));
      std::vector<std::string> args;
      // The whole list is checked and copied first, so one entry that is not a string rejects the
      // request before anything has been started.
      for (const auto& a : argv->as_array()) {
        if (!a.is_string()) co_return make_response(req, http::status::bad_request, err_text("argv must hold strings"));
        args.push_back(a.as_string());
      }
      app::on_second_instance(*host.app, args, host.options.data_dir.string(), host.setup->hooks());
      co_return make_response(req, http::status::ok, ok_body("null"));
    }
    if (path == "/shell/quit") {
      // The shell's exit request: refused while a capture is active.
      if (commands::is_capture_active(*host.app)) commands::block_quit(*host.app);
      else host.exit.request_exit(0);
      // Refused and granted quits get the same answer; the caller learns which it was by whether
      // the host ends. A granted one has already raised the stopping flag, so this is the last
      // answer on its connection.
      co_return make_response(req, http::status::ok, ok_body("null"));
    }
  }
  if (post && path.starts_with("/window/")) {
    std::string op = path.substr(8);
    auto body = parse_body(req);
    if (!body) co_return make_response(req, http::status::bad_request, err_text("the body is not JSON"));
    // Stays empty for begin_move and toggle_maximize, which carry no data. A title is recorded as
    // plain text, a dragged item as compact JSON.
    std::string detail;
    if (op == "set_title") {
      const json::Value* title = body->find("title");
      if (!title || !title->is_string()) co_return make_response(req, http::status::ok, err_text("title must be a string"));
      detail = title->as_string();
    } else if (op == "drag_out") {
      detail = json::to_compact_string(body->find("item") ? *body->find("item") : json::Value());
    } else if (op != "begin_move" && op != "toggle_maximize") {
      co_return make_response(req, http::status::ok, err_text("unknown window operation `" + op + "`"));
    }
    host.shell.page_window_operation(commands::kMainWindowLabel, op, detail);
    co_return make_response(req, http::status::ok, ok_body("null"));
  }
  if (req.method() == http::verb::get && path.starts_with("/asset/")) {
    // Like the program's asset protocol: only what lies in the asset scope
    // (a regular file below the data folder, never through a link).
    std::string uri(page_bridge::kAssetPrefix);
    // Cuts the 7 characters of "/asset/" and leaves the rest percent-encoded, unlike a command
    // name, because serve_asset_uri takes a URI. Its status is passed on, so a path outside the
    // scope shows as 403 and a missing file as 404.
    uri += path.substr(7);
    auto served = page_bridge::serve_asset_uri(host.files, uri, manifest::security_settings(), host.options.data_dir);
    co_return make_response(req, static_cast<http::status>(served.status),
                            std::string(served.body.begin(), served.body.end()), served.media_type);
  }
  co_return make_response(req, http::status::not_found, err_text("no such endpoint"));
}

// Answers the requests of one connection strictly one after another. Other connections go on being
// served while a command here is awaited, since waiting gives the loop back.
asio::awaitable<void> serve_connection(Host& host, tcp::socket socket) {
  // Lives across the requests: a read may already have taken in bytes of the next one, which would
  // be lost with a new buffer each time.
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  while (true) {
    Request req;
    http::request_parser<http::string_body> parser;
    // 64 MiB. A larger body makes the read fail, which ends the connection without an answer, just
    // as when the client closes it.
    parser.body_limit(64 * 1024 * 1024);
    co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    req = parser.release();
    auto handling = handle(host, req);
    Response res = co_await std::move(handling);
    // Asked after the handler has run, because the handler may be what requested the exit.
    bool keep = res.keep_alive() && !host.exit.stopping();
    co_await http::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !keep) break;
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
  // The answer that asked for the exit has been sent: the loop ends.
  if (host.exit.stopping()) host.io.stop();
}

asio::awaitable<void> accept_loop(Host& host, tcp::acceptor& acceptor) {
  while (true) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Each connection runs as its own coroutine, so a slow one does not hold up the next accept.
    // The acceptor is only referenced and must outlive the loop; main owns it.
    asio::co_spawn(host.io, serve_connection(host, std::move(socket)), asio::detached);
  }
}

int usage() {
  std::cerr << "usage: larkpin-test-host --data-dir DIR [--port N] [--web-root DIR] [--companion-port N] [--url LINK]...\n";
  return 2;
}

}  // namespace
}  // namespace larkpin::host

int main(int argc, char** argv) {
  using namespace larkpin::host;
  Options options;
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    // Each option takes a value, so an argument in last place is an error whatever it says. This
    // check is also what makes every ++k below stay within argv.
    if (k + 1 >= argc) return usage();
    if (arg == "--data-dir") options.data_dir = argv[++k];
    else if (arg == "--port") options.port = static_cast<unsigned short>(std::stoi(argv[++k]));
    else if (arg == "--web-root") options.web_root = argv[++k];
    else if (arg == "--url") options.urls.emplace_back(argv[++k]);
    else if (arg == "--companion-port") options.companion_port = static_cast<unsigned short>(std::stoi(argv[++k]));
    else return usage();
  }
  if (options.data_dir.empty()) return usage();
  try {
    Host host(options);
    // Binds and listens at once, so a client that connects right after the ready line waits in the
    // queue until the loop runs. The coroutine spawned next also starts only with run().
    tcp::acceptor acceptor(host.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.port));
    asio::co_spawn(host.io, accept_loop(host, acceptor), asio::detached);
    // Holds back the ready line until the companion listener has its outcome; without a bound
    // port, 0 is printed.
    auto companion_port = host.setup->companion_listener()->wait_until_bound();
    // endl flushes, which a parent process reading through a pipe depends on to see the line while
    // the host is still running.
    std::cout << "{\"port\":" << acceptor.local_endpoint().port() << ",\"token\":\"" << host.token << "\""
              << ",\"companionPort\":" << companion_port.value_or(0) << "}" << std::endl;
    // Returns once serve_connection stops the loop, and the code passed to request_exit becomes
    // the exit status. Wrong usage gives 2 instead, and an exception caught below gives 101.
    host.io.run();
    return host.exit.code();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 101;
  }
}
