/*
 * Shows the folder picker and hands links and files to the desktop's own programs through GIO. The
 * picker is asynchronous: pick_folder posts the dialog to the main loop, and the response handler
 * later turns the choice into a path or URI for the callback. Opening and revealing run
 * synchronously on the calling thread and report failure as text.
 */
#include "platform/linux/gtk/desktop_services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/linux/gtk/main_loop.h"

namespace larkpin::gtk {

namespace {

struct PickerContext {
  std::function<void(std::optional<platform::PickedItem>)> callback;
};

// Takes back ownership of the context and drops the dialog's reference, so neither may be used
// after a response. Cancelling still calls the callback, with an empty optional.
void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickerContext> ctx(static_cast<PickerContext*>(data));
  std::optional<platform::PickedItem> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A folder without a local path gives null here and is handed over as a URI, with the flag
      // false.
      if (char* path = g_file_get_path(file)) {
        picked = platform::PickedItem{true, path};
        g_free(path);
      } else if (char* uri = g_file_get_uri(file)) {
        picked = platform::PickedItem{false, uri};
        g_free(uri);
      }
      g_object_unref(file);
    }
  }
  g_object_unref(dialog);
  ctx->callback(std::move(picked));
}

// Frees the error, so the caller must not touch it afterwards.
std::string error_text(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

void GtkFolderDialogs::pick_folder(const platform::FolderDialogOptions& options,
                                   std::function<void(std::optional<platform::PickedItem>)> callback) {
  // The title is captured by value because options may be gone when the posted call runs.
  post_to_main([this, title = options.title, callback = std::move(callback)]() mutable {
    GtkWindow* parent = parent_window_ ? static_cast<GtkWindow*>(parent_window_()) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title ? title->c_str() : nullptr, parent,
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), new PickerContext{std::move(callback)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

platform::ShellResult GioOpener::open_url(std::string_view url) {
  GError* error = nullptr;
  // GLib needs a terminating null, which a string_view does not promise.
  std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    return std::unexpected(error_text(error, "no program opens this link"));
  }
  return {};
}

platform::ShellResult GioOpener::reveal_file(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Null for a relative path, which skips the D-Bus call below.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (bus && uri) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      g_object_unref(bus);
      g_free(uri);
      return {};
    }
  }
  if (error) g_error_free(error);
  // GLib wants a null error on entry, so it is cleared before being passed again.
  error = nullptr;
  if (bus) g_object_unref(bus);
  g_free(uri);
  // No file manager on the bus: open the folder that holds the file.
  gchar* folder = g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr);
  // For "notes.txt" the parent path is empty and gives no URI, so the call ends here.
  if (!folder) return std::unexpected("not a local path: " + path.string());
  gboolean opened = g_app_info_launch_default_for_uri(folder, nullptr, &error);
  g_free(folder);
  if (!opened) return std::unexpected(error_text(error, "no program shows this folder"));
  return {};
}

}  // namespace larkpin::gtk
