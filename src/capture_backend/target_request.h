#pragma once
// What a selection asks to capture, decided once by whoever asks (a command
// of the page or the tray) and carried whole to target resolution: the kind,
// the window if one was named, and the source the new session records.

#include <optional>
#include <string>

#include "capture_records/enums.h"
#include "capture_records/manifest.h"

namespace larkpin::capture_backend {

struct TargetRequest {
  capture_records::TargetKind kind = capture_records::TargetKind::Window;  // window, display or mirrored device
  // A window by id; none: the first capturable window. A display ignores it.
  std::optional<std::string> window_id;
  capture_records::NativeSource source;
  bool operator==(const TargetRequest&) const = default;
};

// The primary display for TargetKind::Display, which drops the window id;
// any other kind asks for a desktop window, by id or the first capturable one.
TargetRequest desktop_target_request(capture_records::TargetKind kind, std::optional<std::string> window_id);

// The window of a mirrored device: the first capturable window.
TargetRequest mirrored_device_target_request(capture_records::Platform platform);

}  // namespace larkpin::capture_backend
