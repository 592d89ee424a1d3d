/*
 * Stands in for a desktop: each request from the code under test is turned into a change of
 * in-memory state, a log entry, or both, and nothing is shown on screen. Tests set the outcome
 * beforehand by queueing dialog answers, refusing accelerators or storing a failure text, then
 * read the results back as copies or as one JSON snapshot. One mutex guards the shell's state and
 * each tray icon has its own, so requests and inspection may come from different threads. Neither
 * mutex is recursive, which decides where the lock must be released before calling on. Where both
 * are held, the shell's is taken first.
 */
#include "fakes/fake_desktop_shell.h"

#include "json/writer.h"

namespace larkpin::fakes {

namespace {
std::string bool_word(bool b) { return b ? "true" : "false"; }
// Packs an accelerator into one map key, used both to store and to look up refusals. The cast
// keeps the key part within 0 to 255 so it cannot spill into the modifier bits: modifiers 3 with
// key 65 give 3 * 256 + 65 = 833.
std::uint32_t accel_key(const platform::Accelerator& a) { return (a.modifiers << 8) | static_cast<unsigned char>(a.key); }
}  // namespace

// ---- tray ----

FakeTrayIcon::FakeTrayIcon(platform::TrayIconSpec spec) : spec_(std::move(spec)) {}

// The caller must already hold mutex_, since this touches calls_ and failure_ without locking. The
// call is logged before the failure check, so refused calls show up in the log too; the setters
// change the tray state only after a success.
platform::TrayResult FakeTrayIcon::record(std::string call) {
  calls_.push_back(std::move(call));
  if (failure_) return std::unexpected(*failure_);
  return {};
}

// An id that matches no entry still succeeds and is logged; the menu then stays as it was. The
// loop has no early exit, so entries sharing an id all get the text.
platform::TrayResult FakeTrayIcon::set_item_text(std::string_view id, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto r = record("text " + std::string(id) + " " + std::string(text));
  if (!r) return r;
  for (auto& e : spec_.menu)
    if (e.id == id) e.text = text;
  return r;
}

platform::TrayResult FakeTrayIcon::set_item_enabled(std::string_view id, bool enabled) {
  std::lock_guard lock(mutex_);
  auto r = record("enabled " + std::string(id) + " " + bool_word(enabled));
  if (!r) return r;
  for (auto& e : spec_.menu)
    if (e.id == id) e.enabled = enabled;
  return r;
}

platform::TrayResult FakeTrayIcon::set_tooltip(std::string_view text) {
  std::lock_guard lock(mutex_);
  auto r = record("tooltip " + std::string(text));
  if (r) spec_.tooltip = text;
  return r;
}

platform::TrayResult FakeTrayIcon::set_icon(const platform::RgbaImage& image) {
  std::lock_guard lock(mutex_);
  std::string colour = "?";
  // Only the first pixel is sampled, which is enough to tell plain-coloured icons apart: a first
  // pixel of 255, 0, 0 logs "icon 255,0,0". An image with fewer than four values has no full pixel
  // and logs "icon ?".
  if (image.pixels.size() >= 4)
    colour = std::to_string(image.pixels[0]) + "," + std::to_string(image.pixels[1]) + "," + std::to_string(image.pixels[2]);
  auto r = record("icon " + colour);
  if (r) spec_.icon = image;
  return r;
}

platform::TrayResult FakeTrayIcon::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  auto r = record("visible " + bool_word(visible));
  if (r) visible_ = visible;
  return r;
}

std::vector<std::string> FakeTrayIcon::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeTrayIcon::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
platform::TrayIconSpec FakeTrayIcon::state() const {
  std::lock_guard lock(mutex_);
  return spec_;
}
bool FakeTrayIcon::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}
// The text stays in force for later setter calls until this is called again with an empty
// optional.
void FakeTrayIcon::fail_calls(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

// ---- shell ----

FakeDesktopShell::FakeDesktopShell() {
  RecordedWindow main;
  main.options.label = "main";
  main.options.url = "index.html";
  main.options.title = "Larkpin";
  windows_["main"] = main;
}

bool FakeDesktopShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.count(std::string(label)) != 0;
}

// The window is gone as soon as this returns. An unknown label is still logged, and erasing it
// does nothing.
void FakeDesktopShell::request_close(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("close " + std::string(label));
  windows_.erase(std::string(label));
}

platform::ShellResult FakeDesktopShell::create_webview_window(const platform::WebViewWindowOptions& options) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("create " + options.label);
  // The scripted failure is tested before the duplicate check, so it wins when both apply. Either
  // way the attempt is already logged and an existing window with that label keeps its state.
  if (fail_window_) return std::unexpected(*fail_window_);
  if (windows_.count(options.label)) return std::unexpected("a window with label `" + options.label + "` already exists");
  RecordedWindow w;
  w.options = options;
  w.visible = options.visible;
  w.focused = options.focused;
  windows_[options.label] = w;
  return {};
}

platform::ShellResult FakeDesktopShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("ignore_cursor " + std::string(label) + " " + bool_word(ignore));
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return std::unexpected(std::string("window not found"));
  it->second.ignore_cursor_events = ignore;
  return {};
}

// Shared body of unminimize, show, hide and set_focus; op serves as both the log word and the
// selector. The call is logged before the lookup, so requests for a missing window leave a trace
// as well.
platform::ShellResult FakeDesktopShell::window_op(std::string_view op, std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back(std::string(op) + " " + std::string(label));
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return std::unexpected(std::string("window not found"));
  // Each operation touches one flag: showing a minimized window leaves it minimized, and focusing
  // one window does not clear the flag on others, so several can read as focused.
  if (op == "unminimize") it->second.minimized = false;
  if (op == "show") it->second.visible = true;
  if (op == "hide") it->second.visible = false;
  if (op == "focus") it->second.focused = true;
  return {};
}

platform::ShellResult FakeDesktopShell::unminimize(std::string_view label) { return window_op("unminimize", label); }
platform::ShellResult FakeDesktopShell::show(std::string_view label) { return window_op("show", label); }
platform::ShellResult FakeDesktopShell::hide(std::string_view label) { return window_op("hide", label); }
platform::ShellResult FakeDesktopShell::set_focus(std::string_view label) { return window_op("focus", label); }

platform::ShellResult FakeDesktopShell::emit(std::string_view event, std::string_view json_payload) {
  std::lock_guard lock(mutex_);
  if (fail_emit_) return std::unexpected(*fail_emit_);
  // Numbers start at 1 and follow emission order, because the size is read before the event is
  // appended: with two events stored, the next gets 3. A scripted failure returns earlier, so it
  // uses up no number and wakes no waiter.
  events_.push_back(RecordedEvent{events_.size() + 1, std::string(event), std::string(json_payload)});
  events_changed_.notify_all();
  return {};
}

void FakeDesktopShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

platform::ShellResult FakeDesktopShell::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (fail_open_) return std::unexpected(*fail_open_);
  urls_.emplace_back(url);
  return {};
}

platform::ShellResult FakeDesktopShell::reveal_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (fail_reveal_) return std::unexpected(*fail_reveal_);
  revealed_.push_back(path.string());
  return {};
}

// The callback runs on the calling thread, before this function returns.
void FakeDesktopShell::pick_folder(const platform::FolderDialogOptions& options,
                                   std::function<void(std::optional<platform::PickedItem>)> callback) {
  // The answer is moved out under the lock and the callback is run after the lock is released. A
  // callback that calls back into the shell, for example to emit an event, would otherwise block
  // on the mutex this thread already holds.
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    dialog_titles_.push_back(options.title);
    if (!dialog_answers_.empty()) {
      answer = dialog_answers_.front();
      dialog_answers_.pop_front();
    }
  }
  // An empty queue and a queued empty answer both end up here, as a cancelled dialog.
  if (!answer) {
    callback(std::nullopt);
    return;
  }
  if (answer->starts_with("url:")) {
    // Drops the four characters of the prefix: "url:abc" is delivered as "abc" with the first
    // member false, while an ordinary path is passed on whole with true.
    callback(platform::PickedItem{false, answer->substr(4)});
    return;
  }
  callback(platform::PickedItem{true, *answer});
}

std::expected<std::shared_ptr<platform::TrayIcon>, std::string> FakeDesktopShell::build_tray(
    const platform::TrayIconSpec& spec) {
  std::lock_guard lock(mutex_);
  if (fail_tray_) return std::unexpected(*fail_tray_);
  // The shell and the caller share this object, so tests see through tray() what the caller does
  // to its icon. A later build replaces the shell's pointer; an earlier icon lives on while
  // someone else still holds it.
  tray_ = std::make_shared<FakeTrayIcon>(spec);
  return std::shared_ptr<platform::TrayIcon>(tray_);
}

// A refused accelerator is not recorded. Registering the same one twice succeeds and stores it
// twice.
std::expected<void, std::string> FakeDesktopShell::register_accelerator(const platform::Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  auto refused = refused_.find(accel_key(accelerator));
  if (refused != refused_.end()) return std::unexpected(refused->second);
  registered_.push_back(accelerator);
  return {};
}

std::vector<RecordedEvent> FakeDesktopShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
// The bound is exclusive, so a reader can pass the last number it has seen: with events 1 to 3
// stored, 1 yields 2 and 3, and 0 yields them all.
std::vector<RecordedEvent> FakeDesktopShell::events_after(std::uint64_t seq) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.seq > seq) out.push_back(e);
  return out;
}
bool FakeDesktopShell::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count covers every event since construction, not just new ones, so the wait returns at
  // once if enough are already there. The mutex is released while waiting, which lets emit get in.
  return events_changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}
std::vector<int> FakeDesktopShell::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}
std::vector<std::string> FakeDesktopShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}
std::vector<std::string> FakeDesktopShell::revealed_paths() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}
std::vector<std::string> FakeDesktopShell::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_calls_;
}
std::map<std::string, RecordedWindow> FakeDesktopShell::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}
std::vector<std::optional<std::string>> FakeDesktopShell::dialog_titles() const {
  std::lock_guard lock(mutex_);
  return dialog_titles_;
}
std::vector<platform::Accelerator> FakeDesktopShell::registered_accelerators() const {
  std::lock_guard lock(mutex_);
  return registered_;
}
bool FakeDesktopShell::is_registered(const platform::Accelerator& accelerator) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : registered_)
    if (a == accelerator) return true;
  return false;
}
// Null until a build_tray call has succeeded.
std::shared_ptr<FakeTrayIcon> FakeDesktopShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}
std::vector<std::string> FakeDesktopShell::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return stderr_lines_;
}
void FakeDesktopShell::add_stderr_line(std::string line) {
  std::lock_guard lock(mutex_);
  stderr_lines_.push_back(std::move(line));
}
// Every operation is logged, even for an unknown label, but only set_title alters the window. An
// empty detail adds no trailing space: set_title on main with detail "Hi" logs "set_title main
// Hi".
void FakeDesktopShell::page_window_operation(std::string_view label, std::string_view op, std::string_view detail) {
  std::lock_guard lock(mutex_);
  std::string call = std::string(op) + " " + std::string(label);
  if (!detail.empty()) call += " " + std::string(detail);
  window_calls_.push_back(call);
  auto it = windows_.find(std::string(label));
  if (it != windows_.end() && op == "set_title") it->second.options.title = detail;
}
// Appends behind answers still waiting; each pick_folder call takes one from the front.
void FakeDesktopShell::queue_dialog_answers(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  for (auto& a : answers) dialog_answers_.push_back(std::move(a));
}
// Affects later registrations only; an accelerator already registered stays in the list. Refusing
// the same one again replaces the text.
void FakeDesktopShell::refuse_accelerator(const platform::Accelerator& accelerator, std::string text) {
  std::lock_guard lock(mutex_);
  refused_[accel_key(accelerator)] = std::move(text);
}
// As with the other failure knobs below, the text applies to every later call until an empty
// optional clears it.
void FakeDesktopShell::fail_open_url(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_open_ = std::move(text);
}
void FakeDesktopShell::fail_reveal(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_reveal_ = std::move(text);
}
void FakeDesktopShell::fail_window_creation(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_window_ = std::move(text);
}
void FakeDesktopShell::fail_emit(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_emit_ = std::move(text);
}
void FakeDesktopShell::fail_tray_build(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  fail_tray_ = std::move(text);
}

std::string FakeDesktopShell::state_json() const {
  // Must come before the lock, because tray() takes the same mutex and would deadlock under it.
  auto tray = this->tray();
  std::lock_guard lock(mutex_);
  // Results of the single writes are discarded; the callback returns just that of the final
  // end_object.
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    (void)w.begin_object();
    (void)w.key("tray");
    if (!tray) {
      (void)w.null();
    } else {
      // One copy is used for all spec fields, so id, tooltip, icon and entries come from the same
      // moment. This takes the tray's mutex while the shell's is held, which cannot deadlock as
      // the tray never calls the shell.
      platform::TrayIconSpec spec = tray->state();
      (void)w.begin_object();
      (void)w.field("id", spec.id);
      (void)w.field("tooltip", spec.tooltip);
      (void)w.field_bool("visible", tray->visible());
      (void)w.key("iconColor");
      if (spec.icon.pixels.size() >= 4) {
        (void)w.begin_array();
        for (int k = 0; k < 3; ++k) (void)w.unsigned_integer(spec.icon.pixels[k]);
        (void)w.end_array();
      } else {
        (void)w.null();
      }
      (void)w.key("entries");
      (void)w.begin_array();
      for (const auto& e : spec.menu) {
        (void)w.begin_object();
        (void)w.field_bool("separator", e.separator);
        (void)w.field("id", e.id);
        (void)w.field("text", e.text);
        (void)w.field_bool("enabled", e.enabled);
        (void)w.field_bool("visible", true);
        (void)w.end_object();
      }
      (void)w.end_array();
      (void)w.end_object();
    }
    (void)w.key("windows");
    (void)w.begin_array();
    // The map is ordered by label, so the output order does not depend on creation order. The
    // outer flags are the current state, while the nested options hold the values requested at
    // creation; "visible" and "focused" appear in both and may differ.
    for (const auto& [label, win] : windows_) {
      const auto& o = win.options;
      (void)w.begin_object();
      (void)w.field("label", label);
      (void)w.field("url", o.url);
      (void)w.field("title", o.title);
      (void)w.field_bool("visible", win.visible);
      (void)w.field_bool("minimized", win.minimized);
      (void)w.field_bool("focused", win.focused);
      (void)w.field_bool("ignoreCursorEvents", win.ignore_cursor_events);
      (void)w.key("options");
      (void)w.begin_object();
      (void)w.field_bool("fullscreen", o.fullscreen);
      (void)w.field_bool("transparent", o.transparent);
      (void)w.field_bool("decorations", o.decorations);
      (void)w.field_bool("alwaysOnTop", o.always_on_top);
      (void)w.field_bool("skipTaskbar", o.skip_taskbar);
      (void)w.field_bool("shadow", o.shadow);
      (void)w.field_bool("focused", o.focused);
      (void)w.field_bool("visible", o.visible);
      (void)w.field_bool("resizable", o.resizable);
      (void)w.end_object();
      (void)w.end_object();
    }
    (void)w.end_array();
    // Writes one named array of strings into the object currently open, so it must be called where
    // a key is allowed.
    auto strings = [&](std::string_view key, const std::vector<std::string>& list) {
      (void)w.key(key);
      (void)w.begin_array();
      for (const auto& s : list) (void)w.string(s);
      (void)w.end_array();
    };
    strings("windowCalls", window_calls_);
    strings("openedUrls", urls_);
    strings("revealedPaths", revealed_);
    std::vector<std::string> accels;
    for (const auto& a : registered_) accels.push_back(platform::accelerator_text(a));
    strings("accelerators", accels);
    (void)w.key("exitRequests");
    (void)w.begin_array();
    for (int code : exits_) (void)w.signed_integer(code);
    (void)w.end_array();
    (void)w.key("dialogs");
    (void)w.begin_array();
    // One entry per pick_folder call, in order, whatever the answer was. A dialog without a title
    // gets an explicit null, so the key is present in each entry.
    for (const auto& t : dialog_titles_) {
      (void)w.begin_object();
      if (t) (void)w.field("title", *t);
      else (void)w.field_null("title");
      (void)w.end_object();
    }
    (void)w.end_array();
    (void)w.field_u64("pendingDialogAnswers", dialog_answers_.size());
    strings("stderr", stderr_lines_);
    return w.end_object();
  });
}

}  // namespace larkpin::fakes
