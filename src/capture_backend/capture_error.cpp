/*
 * Gives each failure its display text.
 */
#include "capture_backend/capture_error.h"

namespace larkpin::capture_backend {

std::string CaptureError::text() const {
  switch (kind_) {
    case Kind::PickerCancelled: return "capture picker cancelled";
    case Kind::WrongTargetKind: return "picker returned a different target kind";
    case Kind::PermissionDenied: return "capture permission denied";
    case Kind::TargetClosed: return "selected target is closed";
    case Kind::Message: return text_;
    case Kind::InputMonitoringUnavailable: return "input monitoring event tap unavailable";
  }
  // Not reached for the named kinds. The switch has no default, so compilers that check enum
  // switches can point out a new kind without a text.
  return text_;
}

}  // namespace larkpin::capture_backend
