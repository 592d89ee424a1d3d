/*
 * Registers the fixed key bindings with the platform and turns a later press of one into an event.
 * Both halves walk kDefaultBindings, so an entry is registered and dispatched from the same row.
 * The outcomes go to the ShortcutRegistry state in one replacement, and the write_json pair gives
 * such a list its JSON form.
 */
#include "commands/shortcuts.h"

#include "commands/app.h"

namespace larkpin::commands {

json::WriteResult write_json(json::Writer& w, const ShortcutStatus& s) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("accelerator", s.accelerator); !r) return r;
  if (auto r = w.field("action", s.action); !r) return r;
  if (auto r = w.field_bool("registered", s.registered); !r) return r;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const std::vector<ShortcutStatus>& list) {
  if (auto r = w.begin_array(); !r) return r;
  for (const auto& s : list)
    if (auto r = write_json(w, s); !r) return r;
  return w.end_array();
}

void register_default_shortcuts(App& app) {
  std::vector<ShortcutStatus> list;
  for (const ShortcutBinding& binding : kDefaultBindings) {
    bool registered = false;
    // Without a shortcut facility, or when registration fails, the binding is still listed with
    // registered false, so the list keeps one entry per binding.
    if (auto* facility = app.shell().shortcuts) registered = facility->register_accelerator(binding.keys).has_value();
    list.push_back(ShortcutStatus{binding.accelerator, binding.action, registered});
  }
  app.state<ShortcutRegistry>().replace(std::move(list));
}

void on_global_shortcut(App& app, const platform::Accelerator& shortcut, platform::KeyState state) {
  // Releases are dropped, so letting go of the keys emits no second event.
  if (state != platform::KeyState::Pressed) return;
  if (shortcut.modifiers != (platform::modifier::kControl | platform::modifier::kShift)) return;
  for (const ShortcutBinding& binding : kDefaultBindings) {
    if (binding.keys == shortcut) {
      std::string payload = "{\"action\":";
      json::append_json_string(payload, binding.action);
      payload += '}';
      (void)app.emit(events::kShortcut, payload);
      return;
    }
  }
}

}  // namespace larkpin::commands
