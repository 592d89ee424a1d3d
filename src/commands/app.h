#pragma once
// The application handle of the command layer: the managed
// states, one per type, looked up by type; the desktop shell's facilities;
// the async runtime. Every command, handler and worker reaches the managers
// through it. The handle outlives every task of its runtime.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/accelerators.h"
#include "platform/app_paths.h"
#include "platform/desktop_shell.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/tray.h"
#include "commands/async_runtime.h"

namespace larkpin::commands {

namespace events {
inline constexpr const char* kSmartCaptureUpdated = "smart-capture-updated";
inline constexpr const char* kDesktopConnectionUpdated = "desktop-connection-updated";
inline constexpr const char* kCompanionUpdated = "companion-updated";
inline constexpr const char* kShortcut = "desktop://shortcut";
inline constexpr const char* kQuitBlocked = "desktop://quit-blocked";
inline constexpr const char* kMenuBarCaptureFailed = "desktop://menu-bar-capture-failed";
}  // namespace events

inline constexpr const char* kMainWindowLabel = "main";

// The facilities of the desktop shell the command layer uses; none is owned.
struct ShellFacilities {
  platform::WindowFacility* windows = nullptr;
  platform::EventFacility* events = nullptr;
  platform::ExitFacility* exit = nullptr;
  platform::OpenerFacility* opener = nullptr;
  platform::DialogFacility* dialogs = nullptr;
  platform::TrayFacility* tray = nullptr;
  platform::GlobalShortcutFacility* shortcuts = nullptr;
  platform::AppPathFacility* paths = nullptr;
  // Every file the command layer reads or writes; file_system(app) stands
  // in with a refusing one when none is given.
  platform::FileSystem* files = nullptr;
};

// Managed state, one value per type. Registration happens at start-up (and
// once more for the tray in the setup hook); lookups come from any thread.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
  }

  template <class T>
  T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  T& get() const {
    T* state = try_get<T>();
    if (!state) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return *state;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class App {
 public:
  App(ShellFacilities shell, AsyncRuntime& runtime) : shell_(shell), runtime_(runtime) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  StateRegistry& states() { return states_; }
  template <class T>
  T& state() { return states_.get<T>(); }
  template <class T>
  T* try_state() { return states_.try_get<T>(); }

  const ShellFacilities& shell() const { return shell_; }
  AsyncRuntime& runtime() { return runtime_; }

  // Emits an event to every window; a failure is the shell's text.
  platform::ShellResult emit(std::string_view event, std::string_view json_payload) {
    if (!shell_.events) return std::unexpected(std::string("no event facility"));
    return shell_.events->emit(event, json_payload);
  }

 private:
  ShellFacilities shell_;
  AsyncRuntime& runtime_;
  StateRegistry states_;
};

}  // namespace larkpin::commands
