#pragma once
// The three global shortcuts: registration at start-up, the
// registry of their statuses behind the "shortcut registry lock", the
// handler that turns a press into "desktop://shortcut", and the JSON form of
// ShortcutStatus answered by shortcut_bindings.

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "json/writer.h"
#include "platform/accelerators.h"

namespace larkpin::commands {

class App;

struct ShortcutBinding {
  const char* action;
  const char* accelerator;
  platform::Accelerator keys;
};

inline constexpr std::array<ShortcutBinding, 3> kDefaultBindings{{
    {"toggle", "Ctrl+Shift+R", {platform::modifier::kControl | platform::modifier::kShift, 'R'}},
    {"pause", "Ctrl+Shift+P", {platform::modifier::kControl | platform::modifier::kShift, 'P'}},
    {"manual", "Ctrl+Shift+M", {platform::modifier::kControl | platform::modifier::kShift, 'M'}},
}};

struct ShortcutStatus {
  std::string accelerator;
  std::string action;
  bool registered = false;
  bool operator==(const ShortcutStatus&) const = default;
};
json::WriteResult write_json(json::Writer& w, const ShortcutStatus& s);
json::WriteResult write_json(json::Writer& w, const std::vector<ShortcutStatus>& list);

class ShortcutRegistry {
 public:
  void replace(std::vector<ShortcutStatus> list) {
    std::lock_guard lock(mutex_);  // "shortcut registry lock"
    list_ = std::move(list);
  }
  std::vector<ShortcutStatus> copy() const {
    std::lock_guard lock(mutex_);
    return list_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ShortcutStatus> list_;
};

void register_default_shortcuts(App& app);
void on_global_shortcut(App& app, const platform::Accelerator& shortcut, platform::KeyState state);

}  // namespace larkpin::commands
