// The shell operations a page may ask for through the bridge, after the
// permission grant allowed them: title, window drag, maximise toggle, and
// dragging files out of the window.

#include <sys/stat.h>

#include "platform/linux/gtk/gtk_shell_impl.h"

namespace larkpin::gtk {

namespace {

// Leaves the position at 0, 0 when the display has no seat or the seat no pointer. The coordinates
// are relative to the root window, which is what a window move expects.
void pointer_position(GtkWidget* widget, int* x, int* y) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  *x = 0;
  *y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, x, y);
}

// Returns a pixbuf the caller must unref, or null when the text lacks the exact PNG prefix or the
// bytes do not decode. An empty text fails the prefix test and so simply means "no picture".
GdkPixbuf* pixbuf_from_png_data_url(std::string_view url) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (url.substr(0, prefix.size()) != prefix) return nullptr;
  std::string encoded(url.substr(prefix.size()));
  gsize length = 0;
  guchar* bytes = g_base64_decode(encoded.c_str(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (loader && gdk_pixbuf_loader_write(loader, bytes, length, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf belongs to the loader and would go with it below, so it needs a reference of its
    // own. It is asked for only after the close, which completes the decoding.
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  if (loader) g_object_unref(loader);
  g_free(bytes);
  return pixbuf;
}

// Runs when a drop target asks for the data, which can be long after drag_out returned. It
// therefore reads the paths from the window's record.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* record = static_cast<ShellWindow*>(user);
  std::vector<gchar*> uris;
  for (const std::string& path : record->drag_paths) uris.push_back(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // GTK finds the end of the list by this null. It copies the strings into the selection, so they
  // can be freed right after.
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
  for (gchar* uri : uris) g_free(uri);
}

}  // namespace

platform::ShellResult GtkShell::Impl::set_title(std::string_view label, std::string_view title) {
  ShellWindow* record = find(label);
  if (!record) return std::unexpected(no_window_text(label));
  gtk_window_set_title(GTK_WINDOW(record->window), std::string(title).c_str());
  return {};
}

platform::ShellResult GtkShell::Impl::begin_move(std::string_view label) {
  ShellWindow* record = find(label);
  if (!record) return std::unexpected(no_window_text(label));
  int x = 0, y = 0;
  pointer_position(record->window, &x, &y);
  // Hands the move to the window manager as a drag with button 1, from the pointer's present
  // place.
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, gtk_get_current_event_time());
  return {};
}

platform::ShellResult GtkShell::Impl::toggle_maximize(std::string_view label) {
  ShellWindow* record = find(label);
  if (!record) return std::unexpected(no_window_text(label));
  GtkWindow* w = GTK_WINDOW(record->window);
  if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
  else gtk_window_maximize(w);
  return {};
}

platform::ShellResult GtkShell::Impl::drag_out(std::string_view label, const std::vector<std::string>& paths,
                                               std::string_view image_data_url) {
  ShellWindow* record = find(label);
  if (!record) return std::unexpected(no_window_text(label));
  for (const std::string& path : paths) {
    struct stat st {};
    // One bad path refuses the whole call before the record changes. stat follows links, so a link
    // to a regular file passes while a folder does not.
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::unexpected("drag_out: not a file: " + path);
    }
  }
  record->drag_paths = paths;
  static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
  // The mark on the window keeps the handler to one connection however many drags follow; each
  // drag only replaces drag_paths. The handler holds the record's address, so the record must stay
  // in place while the window can emit the signal.
  if (!g_object_get_data(G_OBJECT(record->window), "larkpin-drag-source")) {
    g_signal_connect(record->window, "drag-data-get", G_CALLBACK(on_drag_data_get), record);
    g_object_set_data(G_OBJECT(record->window), "larkpin-drag-source", record);
  }
  GtkTargetList* targets = gtk_target_list_new(&kUriList, 1);
  // With no event and -1, -1, GTK takes the pointer's current position as the start.
  GdkDragContext* drag = gtk_drag_begin_with_coordinates(record->window, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!drag) return std::unexpected(std::string("drag_out: the drag could not start"));
  // The picture is optional: without a usable one the drag goes on with GTK's default icon.
  if (GdkPixbuf* icon = pixbuf_from_png_data_url(image_data_url)) {
    gtk_drag_set_icon_pixbuf(drag, icon, 0, 0);
    g_object_unref(icon);
  }
  return {};
}

}  // namespace larkpin::gtk
