#pragma once
// System-wide shortcuts on X11: a passive key grab on the root window for
// each accelerator, once per combination of the lock modifiers (NumLock,
// CapsLock), so the shortcut works whatever their state. A grab that the
// server refuses (another client holds it) is a failed registration.

#include <functional>
#include <map>
#include <vector>

#include "platform/accelerators.h"

namespace larkpin::gtk {

class X11ShortcutFacility final : public platform::GlobalShortcutFacility {
 public:
  using Handler = std::function<void(const platform::Accelerator&, platform::KeyState)>;
  // Presses and releases of registered shortcuts reach the handler on the main loop.
  explicit X11ShortcutFacility(Handler handler);
  ~X11ShortcutFacility() override;
  std::expected<void, std::string> register_accelerator(const platform::Accelerator& accelerator) override;

  struct Grab {
    unsigned keycode;
    unsigned modifiers;  // X modifier mask without the lock bits
    platform::Accelerator accelerator;
  };
  const std::vector<Grab>& grabs() const { return grabs_; }
  const Handler& handler() const { return handler_; }

 private:
  Handler handler_;
  std::vector<Grab> grabs_;
  bool filter_installed_ = false;
};

}  // namespace larkpin::gtk
