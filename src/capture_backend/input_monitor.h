#pragma once
// The input monitor: desktop-wide mouse and keyboard hooks on a
// thread of their own (thread_names::kInputMonitor), whose notifications become
// time-stamped input events handed to one registered callback.
//
// One monitor runs at a time in the process: the callback slot holds at most
// one callback. Time stamps count from one instant per process, set the first
// time a monitor starts (or an event is dispatched), never reset.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "capture_backend/capture_error.h"
#include "capture_backend/input_event.h"
#include "capture_backend/input_filter.h"
#include "platform/input_source.h"

namespace larkpin::capture_backend {

// Called on the hook thread, once per event, outside every lock of the
// monitor; it should only queue the event.
using InputCallback = std::function<void(const InputEvent&)>;

class InputMonitor {
 public:
  // Starts the hook thread and waits until it reports whether both hooks are
  // installed. The source must outlive the monitor's thread.
  static std::expected<InputMonitor, CaptureError> start(platform::InputSource& source, InputCallback callback);

  InputMonitor(InputMonitor&& other) noexcept;
  InputMonitor& operator=(InputMonitor&& other) noexcept;
  InputMonitor(const InputMonitor&) = delete;
  InputMonitor& operator=(const InputMonitor&) = delete;
  // Stops the monitor unless it was closed already.
  ~InputMonitor();

  // Stops the monitor and releases its callback.
  void close() &&;

  struct HookThreadCell;

 private:
  InputMonitor(std::shared_ptr<HookThreadCell> cell, std::thread thread);
  friend void stop_input_monitor(InputMonitor& monitor);

  std::shared_ptr<HookThreadCell> cell_;
  std::optional<std::thread> thread_;  // present until stopped
};

// The stopping routine behind close and the destructor; idempotent.
void stop_input_monitor(InputMonitor& monitor);

}  // namespace larkpin::capture_backend
