#pragma once
// One mouse button press, wheel notch or key press of the desktop, as the
// input monitor hands it on.

#include <cstdint>

#include "capture_records/enums.h"

namespace larkpin::capture_backend {

struct InputEvent {
  std::uint64_t timestamp_ms = 0;  // since the input time base, truncated
  capture_records::NativeStepType kind = capture_records::NativeStepType::Click;  // click, input or scroll
  double x = 0;
  double y = 0;
  bool enter = false;
  bool special_key = false;  // Tab, Alt or Escape
  bool operator==(const InputEvent&) const = default;
};

}  // namespace larkpin::capture_backend
