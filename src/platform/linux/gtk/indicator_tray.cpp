/*
 * Puts a tray icon with a menu on the panel through the app indicator library. The library takes
 * icons as named files, so each image is written as a PNG into a private folder that the icon
 * object removes at its end. build_tray waits for the main loop and returns the finished icon;
 * later updates run at once on that thread and are posted from others. Menu clicks go to the
 * single handler held by the facility, with the entry's id.
 */
#include "platform/linux/gtk/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/linux/gtk/main_loop.h"

namespace larkpin::gtk {

namespace {

std::expected<std::filesystem::path, std::string> private_icon_folder() {
  std::filesystem::path runtime = g_get_user_runtime_dir();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and that same
  // string holds the real path afterwards.
  std::string pattern = (runtime / "larkpin-tray-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700, so no other user can swap the images.
  if (!::mkdtemp(pattern.data())) return std::unexpected("cannot create the tray icon folder: " + std::string(std::strerror(errno)));
  return std::filesystem::path(pattern);
}

class IndicatorTrayIcon final : public platform::TrayIcon {
 public:
  IndicatorTrayIcon(AppIndicator* indicator, GtkWidget* menu, std::map<std::string, GtkWidget*> items,
                    std::filesystem::path folder)
      : indicator_(indicator), menu_(menu), items_(std::move(items)), folder_(std::move(folder)) {}

  ~IndicatorTrayIcon() override {
    std::error_code ec;
    // The error-code form is used because an exception must not leave a destructor; a folder that
    // cannot be removed is simply left.
    std::filesystem::remove_all(folder_, ec);
  }

  platform::TrayResult set_item_text(std::string_view item_id, std::string_view text) override {
    // Id and text are copied because a posted call may run after the caller's views are gone. An
    // unknown id is reported only on the main thread; elsewhere the caller has already been told
    // success.
    return on_main([this, id = std::string(item_id), text = std::string(text)]() -> platform::TrayResult {
      GtkWidget* item = item_of(id);
      if (!item) return std::unexpected("no menu item `" + id + "`");
      gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
      return {};
    });
  }

  platform::TrayResult set_item_enabled(std::string_view item_id, bool enabled) override {
    return on_main([this, id = std::string(item_id), enabled]() -> platform::TrayResult {
      GtkWidget* item = item_of(id);
      if (!item) return std::unexpected("no menu item `" + id + "`");
      gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
      return {};
    });
  }

  platform::TrayResult set_tooltip(std::string_view text) override {
    // An indicator has no tooltip; its title is what the panel shows on hover.
    return on_main([this, text = std::string(text)]() -> platform::TrayResult {
      app_indicator_set_title(indicator_, text.c_str());
      return {};
    });
  }

  platform::TrayResult set_icon(const platform::RgbaImage& image) override {
    // The image is captured by value, since the caller's reference may no longer be valid when a
    // posted call runs.
    return on_main([this, image]() -> platform::TrayResult { return write_icon(image); });
  }

  platform::TrayResult set_visible(bool visible) override {
    return on_main([this, visible]() -> platform::TrayResult {
      // Passive hides the icon but keeps the indicator and its menu, so it can be made active
      // again.
      app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
      return {};
    });
  }

  // Must run on the main loop's thread. Writes the new file, points the indicator at it and only
  // then deletes the previous one, so the icon in use has its file until the switch. On failure
  // the old icon stays.
  platform::TrayResult write_icon(const platform::RgbaImage& image) {
    // Four bytes a pixel: a 32 by 32 image must have exactly 4096 bytes. The product is computed
    // as size_t so that large sides do not overflow a narrower type, and the check keeps GdkPixbuf
    // from reading past the buffer.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4) {
      return std::unexpected(std::string("the tray image has no pixels"));
    }
    // Borrows the pixels without copying them, so the pixbuf is released before this call returns.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(image.width), static_cast<int>(image.height),
                                                 static_cast<int>(image.width * 4), nullptr, nullptr);
    // A new name each time: the panel caches images by name.
    std::string name = "larkpin-tray-" + std::to_string(++generation_);
    std::filesystem::path file = folder_ / (name + ".png");
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string text = error ? error->message : "the tray image cannot be written";
      if (error) g_error_free(error);
      return std::unexpected(text);
    }
    app_indicator_set_icon_theme_path(indicator_, folder_.c_str());
    app_indicator_set_icon_full(indicator_, name.c_str(), "Larkpin");
    std::error_code ec;
    // Empty before the first image, when there is nothing to delete. A failed removal is ignored;
    // the file then goes with the folder.
    if (!current_file_.empty()) std::filesystem::remove(current_file_, ec);
    current_file_ = file;
    return {};
  }

 private:
  // Tray updates come from capture workers too. Off the main loop they are
  // posted without waiting: their failures are ignored by the caller anyway,
  // and a worker must never wait on the main loop while it shuts down.
  template <class Fn>
  platform::TrayResult on_main(Fn fn) {
    // On the main thread the caller gets the real result. The posted path carries a bare this
    // pointer inside fn, so the icon must stay alive until its posted updates have run.
    if (on_main_thread()) return fn();
    post_to_main([fn = std::move(fn)]() mutable { (void)fn(); });
    return {};
  }

  // Separators are not in the map, so they cannot be changed by id. The widgets belong to the
  // menu, and the map only points at them.
  GtkWidget* item_of(const std::string& id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }

  AppIndicator* indicator_;
  GtkWidget* menu_;
  std::map<std::string, GtkWidget*> items_;
  std::filesystem::path folder_;
  std::filesystem::path current_file_;
  unsigned generation_ = 0;
};

// Points at the facility's own handler instead of copying it, so the facility must outlive the
// menu items.
struct ItemContext {
  std::function<void(std::string_view)>* handler;
  std::string id;
};

}  // namespace

IndicatorTrayFacility::IndicatorTrayFacility(std::function<void(std::string_view)> menu_handler)
    : menu_handler_(std::move(menu_handler)) {}

std::expected<std::shared_ptr<platform::TrayIcon>, std::string> IndicatorTrayFacility::build_tray(
    const platform::TrayIconSpec& spec) {
  // Capturing by reference works because run_on_main waits for the result.
  return run_on_main([&]() -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
    auto folder = private_icon_folder();
    if (!folder) return std::unexpected(folder.error());
    GtkWidget* menu = gtk_menu_new();
    std::map<std::string, GtkWidget*> items;
    for (const platform::TrayMenuEntry& entry : spec.menu) {
      GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
      if (!entry.separator) {
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
        auto* ctx = new ItemContext{&menu_handler_, entry.id};
        // The context is deleted by GLib when the item's handler is released. The plus sign turns
        // the lambda into a function pointer, which the G_CALLBACK cast needs. An empty handler
        // makes a click do nothing.
        g_signal_connect_data(
            item, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
              auto* c = static_cast<ItemContext*>(data);
              if (*c->handler) (*c->handler)(c->id);
            }),
            ctx, [](gpointer data, GClosure*) { delete static_cast<ItemContext*>(data); }, static_cast<GConnectFlags>(0));
        // If two entries share an id, the later one wins here and gets the text and enabled
        // updates, though clicks on both still report that id.
        items[entry.id] = item;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // With no StatusNotifierWatcher on the session bus the library falls back
    // to a status icon and walks the default theme's search path past its
    // end unless the icon folder is already in it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder->c_str());
    // The name given here has no file, since written images start at 1; write_icon sets a real one
    // before the indicator becomes visible.
    AppIndicator* indicator =
        app_indicator_new_with_path(spec.id.c_str(), "larkpin-tray-0", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    folder->c_str());
    if (!indicator) return std::unexpected(std::string("the tray indicator cannot be created"));
    // The indicator opens its menu on any click, which is the left-click rule as well.
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    auto icon = std::make_shared<IndicatorTrayIcon>(indicator, menu, std::move(items), *folder);
    if (auto written = icon->write_icon(spec.icon); !written) return std::unexpected(written.error());
    // Activated last, when menu, title and icon are all in place, so the panel does not show a
    // half-built entry.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::shared_ptr<platform::TrayIcon>(icon);
  });
}

}  // namespace larkpin::gtk
