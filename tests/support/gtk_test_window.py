# A GTK 3 window for the accessibility tests: a name entry, a password entry
# that takes the focus and a "Log in" button. Once shown it prints each
# widget's screen rectangle ("<name> x y width height") and "ready", then
# runs until standard input closes. Run with Debian's /usr/bin/python3, which
# has the gi bindings.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Sign in")
window.move(200, 150)
window.set_default_size(320, 180)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
name_entry = Gtk.Entry()
name_entry.set_text("kim")
password_entry = Gtk.Entry()
password_entry.set_visibility(False)
button = Gtk.Button(label="Log in")
for widget in (name_entry, password_entry, button):
    box.pack_start(widget, False, False, 0)
window.add(box)


def report():
    origin = window.get_window().get_origin()
    ox, oy = origin[1], origin[2]
    for label, widget in (("name", name_entry), ("password", password_entry), ("button", button)):
        x, y = widget.translate_coordinates(window, 0, 0)
        allocation = widget.get_allocation()
        print(label, ox + x, oy + y, allocation.width, allocation.height, flush=True)
    print("ready", flush=True)
    return False


def on_input(channel, condition):
    if condition & GLib.IO_IN and sys.stdin.readline():
        return True
    Gtk.main_quit()
    return False


def on_shown(*_):
    password_entry.grab_focus()
    # Let the toolkit settle its layout and accessibility tree first.
    GLib.timeout_add(300, report)


window.connect("map-event", on_shown)
window.show_all()
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
