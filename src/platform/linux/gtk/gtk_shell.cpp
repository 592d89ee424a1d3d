/*
 * Creates and drives the GTK windows that hold the web views, and carries scripts, events and exit
 * requests between them and the application. Each window has a record keyed by its label; signal
 * handlers look the record up again by that label, and the destroy signal removes it. build has to
 * come before the first window, since create_window refuses to work without a context. Calls that
 * need an answer wait for the main loop, while the others are posted to it. close_all_windows
 * belongs before the destructor, which destroys no GTK window itself.
 */
#include "platform/linux/gtk/gtk_shell_impl.h"
#include "platform/linux/gtk/main_loop.h"
#include "platform/linux/gtk/web_engine_footprint.h"
#include "platform/page_bridge/scheme_responses.h"

// Last: the X11 headers define macros (Bool, None) that clash with ours.
#include <gdk/gdkx.h>

namespace larkpin::gtk {

GtkShell::Impl::Impl(GtkShell& owner_) : owner(owner_) {}

ShellWindow* GtkShell::Impl::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Ids come from a counter that only goes up, so an id kept from a closed window finds nothing,
// even when a new window has taken the label. If "main" had id 1 and is made again next, it gets
// id 2.
ShellWindow* GtkShell::Impl::find_view(std::uint64_t view_id) {
  for (auto& [label, record] : windows) {
    if (record->view_id == view_id) return record.get();
  }
  return nullptr;
}

ShellWindow* GtkShell::Impl::find_content(WebKitUserContentManager* content) {
  for (auto& [label, record] : windows) {
    if (record->content == content) return record.get();
  }
  return nullptr;
}

namespace {

// Holds the label and not a record pointer, so a signal that arrives after the record is gone
// finds nothing instead of reading freed memory. One context serves the three handlers of a
// window.
struct SignalContext {
  GtkShell::Impl* impl;
  std::string label;
};

// TRUE stops GTK from destroying the window. FALSE, which is also the answer when no handler is
// set, lets GTK go on to destroy it, and on_destroy then removes the record.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  bool keep = ctx->impl->window_events && ctx->impl->window_events(ctx->label, WindowEvent::CloseRequested);
  return keep ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  ctx->impl->destroyed(ctx->impl->find(ctx->label));
}

// An input shape can only be set on an existing GdkWindow, so a value stored before that moment is
// applied here.
void on_realize(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  if (ShellWindow* record = ctx->impl->find(ctx->label)) ctx->impl->apply_input_shape(*record);
}

}  // namespace

// Removes a window from the bridge, the label set and the map. Null is accepted because GTK may
// emit destroy more than once, and the record is gone after the first time. The map entry goes
// last, since it owns the record that the earlier steps read.
void GtkShell::Impl::destroyed(ShellWindow* record) {
  if (!record) return;
  if (bridge) bridge->forget_view(record->view_id);
  {
    std::lock_guard lock(labels_mutex);
    labels.erase(record->label);
  }
  windows.erase(record->label);
}

void GtkShell::Impl::apply_input_shape(ShellWindow& record) {
  GdkWindow* gdk_window = gtk_widget_get_window(record.window);
  if (!gdk_window) return;  // applied on realize
  if (record.ignore_cursor) {
    // An empty input region: the X server passes every pointer event to the
    // windows below, including those of other programs.
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    // A null region removes the shape, so the whole window takes pointer input again.
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

// Must run on the main loop's thread. The order matters: window properties first, then the view,
// the signal handlers and the record, and only then the page load and the showing. A label already
// in use does not fail; the old window is replaced.
platform::ShellResult GtkShell::Impl::create_window(const platform::WebViewWindowOptions& options, bool with_bridge,
                                                     std::optional<std::pair<int, int>> min_size, bool center,
                                                     std::optional<std::pair<int, int>> size) {
  if (!context) return std::unexpected(std::string("the shell is not built yet"));
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  // Destroying directly sends no delete-event, so the window-event handler cannot keep the old
  // window. The destroy signal runs inside the call, so the old record is already erased when the
  // new one is made.
  if (ShellWindow* old = find(options.label)) {
    // The label must be free for the new window; an old one still open (its
    // close request not yet carried out) goes now.
    gtk_widget_destroy(old->window);
  }
  auto record = std::make_unique<ShellWindow>();
  record->label = options.label;
  record->bridge = with_bridge;
  record->view_id = next_view_id++;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return std::unexpected(std::string("the window system refused a new window"));
  record->window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_resizable(w, options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(w, options.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(w, options.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(w, options.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(w, options.skip_taskbar ? TRUE : FALSE);
  // Two separate hints: the first keeps the window from taking focus when it appears, the second
  // asks the window manager not to give it focus later either.
  if (!options.focused) {
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_accept_focus(w, FALSE);
  }
  // The visual has to be chosen before the window is realized. Without an RGBA visual the window
  // keeps the default one; app-paintable stops GTK from drawing its own background over the
  // transparency.
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (options.fullscreen) {
    // Sized to the monitor as well: without a window manager nobody acts on
    // the full-screen state, and the window would open at its default size.
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor set, so the first one is taken instead. Its origin
    // need not be 0,0: with a second screen to its left it may start at x 1920, which is why the
    // window is moved as well.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      gtk_window_set_default_size(w, area.width, area.height);
      gtk_window_move(w, area.x, area.y);
    }
    gtk_window_fullscreen(w);
  }
  if (size) gtk_window_set_default_size(w, size->first, size->second);
  if (center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (context->default_window_icon) {
    const manifest::IconImage& icon = *context->default_window_icon;
    // The pixbuf only points at the icon's pixels and frees nothing, so they must stay in place
    // while windows use the icon; the context that owns them has to outlive the shell. A row is
    // four bytes a pixel, so an icon 32 pixels wide has rows of 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(w, pixbuf);
    g_object_unref(pixbuf);
  }

  WebKitWebView* view = make_web_view(*record, options.transparent);
  record->view = view;
  // The request is made on the view, and the window cannot be shrunk below what its child asks
  // for.
  if (min_size) gtk_widget_set_size_request(GTK_WIDGET(view), min_size->first, min_size->second);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto* ctx = new SignalContext{this, options.label};
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), ctx);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), ctx);
  // Only this connection gets a delete function. GLib calls it when the destroy handler is
  // released, so the context shared by the three handlers is freed once.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), ctx,
                        [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
                        static_cast<GConnectFlags>(0));

  ShellWindow& kept = *record;
  // Stored before the load starts, so lookups by view id or content manager can find the window as
  // soon as its page runs. Moving the unique_ptr leaves the record at the same address.
  windows[options.label] = std::move(record);
  {
    std::lock_guard lock(labels_mutex);
    labels.insert(options.label);
  }
  webkit_web_view_load_uri(view, page_bridge::app_page_url(options.url).c_str());
  if (options.visible) {
    gtk_widget_show_all(window);
    if (options.focused) gtk_window_present(w);
  } else {
    // A hidden window still gets its GdkWindow, so the realize handler runs and x_window_id has
    // something to answer with.
    gtk_widget_realize(window);
  }
  (void)kept;
  return {};
}

// ---- GtkShell ----

GtkShell::GtkShell() : impl_(std::make_unique<Impl>(*this)) {}

// Keeps a pointer to the context, not a copy. The bridge's callbacks hold the bare Impl pointer,
// which stays valid because Impl owns the bridge.
void GtkShell::build(const manifest::AppContext& context, std::filesystem::path app_data_dir) {
  Impl* impl = impl_.get();
  impl->context = &context;
  impl->app_data_dir = std::move(app_data_dir);
  impl->bridge = std::make_unique<page_bridge::PageBridge>(
      context.authority,
      [impl](page_bridge::Invocation invocation) {
        // The sink is read at each call, so set_command_sink may come before or after build. The
        // rejection is JSON text, hence the inner quotes.
        if (impl->commands) impl->commands(std::move(invocation));
        else invocation.reply.reject("\"no command dispatcher\"");
      },
      *impl, [impl](std::uint64_t view_id, std::string script) {
        // Views may only be touched on the main loop's thread: there the script goes out at once,
        // from other threads it is posted.
        if (on_main_thread()) impl->deliver_script(view_id, script);
        else post_to_main([impl, view_id, script = std::move(script)] { impl->deliver_script(view_id, script); });
      });
  impl->register_schemes();
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl type to delete
// it.
GtkShell::~GtkShell() = default;

void GtkShell::set_window_event_handler(std::function<bool(std::string_view, WindowEvent)> handler) {
  impl_->window_events = std::move(handler);
}
void GtkShell::set_exit_request_handler(std::function<bool(int)> handler) { impl_->exit_requests = std::move(handler); }
void GtkShell::set_command_sink(page_bridge::PageBridge::CommandSink commands) { impl_->commands = std::move(commands); }
void GtkShell::set_observer(ShellObserver* observer) { impl_->observer = observer; }

platform::ShellResult GtkShell::create_configured_window(const manifest::WindowSettings& settings) {
  platform::WebViewWindowOptions options;
  options.label = settings.label;
  options.url = settings.url;
  options.title = settings.title;
  options.fullscreen = settings.fullscreen;
  options.transparent = settings.transparent;
  options.decorations = settings.decorations;
  options.always_on_top = settings.always_on_top;
  options.skip_taskbar = settings.skip_taskbar;
  options.shadow = settings.shadow;
  options.focused = settings.focus;
  options.visible = settings.visible;
  options.resizable = settings.resizable;
  std::optional<std::pair<int, int>> min_size;
  // A minimum needs both sides: a width of 400 with no height sets no minimum at all.
  if (settings.min_width && settings.min_height) {
    min_size = std::pair{static_cast<int>(*settings.min_width), static_cast<int>(*settings.min_height)};
  }
  std::pair<int, int> size{static_cast<int>(settings.width), static_cast<int>(settings.height)};
  return run_on_main([&]() -> platform::ShellResult {
    auto created = impl_->create_window(options, true, min_size, settings.center, size);
    if (!created) return created;
    // Cannot be null: create_window has just stored the record under this label, on this same
    // thread.
    ShellWindow* record = impl_->find(settings.label);
    if (settings.maximized) gtk_window_maximize(GTK_WINDOW(record->window));
    return {};
  });
}

// The flag tells request_exit whether there is a loop to quit; the code it stored is returned once
// gtk_main ends.
int GtkShell::run() {
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

// The widgets are collected first, because each destroy erases its entry from the map and would
// invalidate an iterator walking it.
void GtkShell::close_all_windows() {
  std::vector<GtkWidget*> all;
  for (auto& [label, record] : impl_->windows) all.push_back(record->window);
  for (GtkWidget* w : all) gtk_widget_destroy(w);
}

void GtkShell::evaluate_for_probe(std::string_view label, std::string body, std::function<void(std::string)> done) {
  post_to_main([impl = impl_.get(), label = std::string(label), body = std::move(body), done = std::move(done)] {
    ShellWindow* record = impl->find(label);
    if (!record) return done("error: " + no_window_text(label));
    // The C callback takes only a plain pointer, so the function is put on the heap; the callback
    // takes ownership and deletes it when it returns.
    auto* boxed = new std::function<void(std::string)>(done);
    webkit_web_view_call_async_javascript_function(
        record->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::string)>> callback(static_cast<std::function<void(std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string text = std::string("error: ") + (error ? error->message : "unknown");
            if (error) g_error_free(error);
            (*callback)(text);
            return;
          }
          // undefined has no JSON form, so a script body that returns nothing is reported as
          // "null".
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*callback)(json ? json : "null");
          g_free(json);
          g_object_unref(value);
        },
        boxed);
  });
}

std::uint64_t GtkShell::x_window_id(std::string_view label) {
  return run_on_main([&]() -> std::uint64_t {
    ShellWindow* record = impl_->find(label);
    if (!record) return 0;
    GdkWindow* gdk_window = gtk_widget_get_window(record->window);
    return gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? GDK_WINDOW_XID(gdk_window) : 0;
  });
}

// Reads the label set under its lock and not the window map, so any thread gets an answer without
// waiting for the main loop.
bool GtkShell::has_window(std::string_view label) {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.find(label) != impl_->labels.end();
}

void GtkShell::request_close(std::string_view label) {
  post_to_main([impl = impl_.get(), label = std::string(label)] {
    // The same path as the user's close: the window-event handler may keep it.
    if (ShellWindow* record = impl->find(label)) gtk_window_close(GTK_WINDOW(record->window));
  });
}

platform::ShellResult GtkShell::create_webview_window(const platform::WebViewWindowOptions& options) {
  // Windows made at run time get no bridge: their pages call nothing.
  return run_on_main([&] { return impl_->create_window(options, false, std::nullopt, false); });
}

platform::ShellResult GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return run_on_main([&]() -> platform::ShellResult {
    ShellWindow* record = impl_->find(label);
    if (!record) return std::unexpected(no_window_text(label));
    // Stored before it is applied: if the window is not realized yet, on_realize picks the value
    // up.
    record->ignore_cursor = ignore;
    impl_->apply_input_shape(*record);
    return {};
  });
}

namespace {
// Common path of the simple window calls: waits for the main loop, looks the label up there and
// runs fn on the window. Capturing by reference is sound only because run_on_main returns after
// the work is done. An unknown label gives an error and fn does not run.
template <class Fn>
platform::ShellResult with_window(GtkShell::Impl& impl, std::string_view label, Fn fn) {
  return run_on_main([&]() -> platform::ShellResult {
    ShellWindow* record = impl.find(label);
    if (!record) return std::unexpected(no_window_text(label));
    fn(GTK_WINDOW(record->window));
    return {};
  });
}
}  // namespace

platform::ShellResult GtkShell::unminimize(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_window_deiconify(w); });
}
platform::ShellResult GtkShell::show(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
platform::ShellResult GtkShell::hide(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
platform::ShellResult GtkShell::set_focus(std::string_view label) {
  return with_window(*impl_, label, [](GtkWindow* w) { gtk_window_present(w); });
}

// Success does not mean that a page got the event: off the main thread it is only posted, and an
// event without listeners sends no script. The observer is told in either case, even before build.
// Name and payload are copied because the posted call may outlive the caller's views.
platform::ShellResult GtkShell::emit(std::string_view event, std::string_view json_payload) {
  auto deliver = [impl = impl_.get(), event = std::string(event), payload = std::string(json_payload)] {
    if (impl->observer) impl->observer->event_emitted(event, payload);
    if (!impl->bridge) return;
    std::string script = page_bridge::event_script(event, payload);
    for (std::uint64_t view_id : impl->bridge->listeners_of(event)) impl->deliver_script(view_id, script);
  };
  if (on_main_thread()) deliver();
  else post_to_main(std::move(deliver));
  return {};
}

// Always posted, so the exit handler runs on the main loop whatever thread asks. A handler that
// answers true leaves both the loop and the stored code untouched. gtk_main_quit needs a running
// loop, hence the flag.
void GtkShell::request_exit(int code) {
  post_to_main([impl = impl_.get(), code] {
    if (impl->exit_requests && impl->exit_requests(code)) return;
    impl->exit_code = code;
    if (impl->loop_running) gtk_main_quit();
  });
}

}  // namespace larkpin::gtk

namespace larkpin::gtk {

// The backend must be restricted before GTK opens the display, or the choice has no effect.
// gtk_init_check returns false where gtk_init would end the program, so the caller gets a message.
// The thread is marked as the main one only after success.
std::expected<void, std::string> init_toolkit() {
  prepare_web_engine_environment();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the X11 display ") + (display ? display : "(DISPLAY is not set)"));
  }
  mark_main_thread();
  return {};
}

}  // namespace larkpin::gtk
