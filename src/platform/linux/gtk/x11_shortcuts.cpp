/*
 * Turns accelerators into key grabs on the X root window and passes the resulting presses and
 * releases to one handler. A registration runs through run_on_main, translates the accelerator to
 * a key code and X modifiers, grabs it, and only then records it in grabs_. The first success also
 * installs an event filter on the root window. That filter looks each key event up in grabs_, so
 * the list is the link between the two halves.
 */
#include "platform/linux/gtk/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/gtk/main_loop.h"

namespace larkpin::gtk {

namespace {

// Alt and Super are taken as Mod1 and Mod4, their usual places. Control with Alt gives 4 | 8 = 12.
unsigned x_modifiers_of(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & platform::modifier::kControl) mask |= ControlMask;
  if (modifiers & platform::modifier::kShift) mask |= ShiftMask;
  if (modifiers & platform::modifier::kAlt) mask |= Mod1Mask;
  if (modifiers & platform::modifier::kSuper) mask |= Mod4Mask;
  return mask;
}

// The inverse of x_modifiers_of; the two must change together, or the handler would be told of
// other modifiers than were registered.
std::uint32_t accelerator_modifiers_of(unsigned state) {
  std::uint32_t m = 0;
  if (state & ControlMask) m |= platform::modifier::kControl;
  if (state & ShiftMask) m |= platform::modifier::kShift;
  if (state & Mod1Mask) m |= platform::modifier::kAlt;
  if (state & Mod4Mask) m |= platform::modifier::kSuper;
  return m;
}

// NumLock is Mod2 on every common keymap; CapsLock is the Lock bit.
constexpr unsigned kLockVariants[] = {0, Mod2Mask, LockMask, Mod2Mask | LockMask};
// An event's state also carries lock and mouse button bits. Control+Shift with NumLock on arrives
// as 4 | 1 | 16 = 21 and is compared as 5.
constexpr unsigned kRelevantModifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Keys that match no grab continue to GDK untouched; a match is removed, even with no handler set.
// The return after the first match means an accelerator recorded twice is still delivered once per
// event.
GdkFilterReturn key_filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11ShortcutFacility*>(data);
  auto* event = static_cast<XEvent*>(raw);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  unsigned keycode = event->xkey.keycode;
  unsigned modifiers = event->xkey.state & kRelevantModifiers;
  for (const auto& grab : self->grabs()) {
    if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
    platform::Accelerator pressed{accelerator_modifiers_of(modifiers), grab.accelerator.key};
    if (self->handler()) {
      self->handler()(pressed, event->type == KeyPress ? platform::KeyState::Pressed : platform::KeyState::Released);
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

X11ShortcutFacility::X11ShortcutFacility(Handler handler) : handler_(std::move(handler)) {}

X11ShortcutFacility::~X11ShortcutFacility() {
  // The filter carries a bare pointer to this object and must not outlive it.
  if (filter_installed_) gdk_window_remove_filter(gdk_get_default_root_window(), key_filter, this);
}

std::expected<void, std::string> X11ShortcutFacility::register_accelerator(const platform::Accelerator& accelerator) {
  return run_on_main([&]() -> std::expected<void, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    // A Wayland session can have a GDK display that is not an X11 one, and the Xlib calls below
    // need the latter.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("global shortcuts need an X11 display"));
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    if (accelerator.key < 'A' || accelerator.key > 'Z') return std::unexpected(std::string("unsupported key"));
    // The keysyms of a to z are consecutive, as the letters are: 'C' - 'A' = 2 gives XK_c.
    KeySym keysym = XK_a + static_cast<KeySym>(accelerator.key - 'A');
    KeyCode keycode = XKeysymToKeycode(x, keysym);
    if (keycode == 0) return std::unexpected(std::string("the keyboard has no key ") + accelerator.key);
    unsigned modifiers = x_modifiers_of(accelerator.modifiers);
    Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    // The server reports a grab held by another client as BadAccess, later
    // and asynchronously; the error trap syncs and catches it here instead
    // of letting it reach the default handler, which would end the process.
    gdk_x11_display_error_trap_push(display);
    // The server matches a grab's modifiers exactly, so each lock state needs its own grab. XSync
    // then brings any error in before the trap is popped.
    for (unsigned lock : kLockVariants) XGrabKey(x, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
    int error = gdk_x11_display_error_trap_pop(display);
    if (error != 0) {
      // The error may concern just one of the four variants, so all are released; otherwise a
      // failed registration would keep swallowing the key in some lock states.
      gdk_x11_display_error_trap_push(display);
      for (unsigned lock : kLockVariants) XUngrabKey(x, keycode, modifiers | lock, root);
      XSync(x, False);
      gdk_x11_display_error_trap_pop_ignored(display);
      return std::unexpected(accelerator_text(accelerator) + " is already taken by another program");
    }
    // Stored without the lock bits, in the form the filter compares.
    grabs_.push_back(Grab{keycode, modifiers, accelerator});
    if (!filter_installed_) {
      gdk_window_add_filter(gdk_get_default_root_window(), key_filter, this);
      filter_installed_ = true;
    }
    return {};
  });
}

}  // namespace larkpin::gtk
