#pragma once
// Every failure of the capture back-end is one of these values. Callers tell
// failures apart by kind, never by parsing the text; for Message the text is
// the only distinction.

#include <string>

namespace larkpin::capture_backend {

class CaptureError {
 public:
  enum class Kind {
    PickerCancelled,
    WrongTargetKind,
    PermissionDenied,
    TargetClosed,
    Message,
    InputMonitoringUnavailable,
  };

  static CaptureError picker_cancelled() { return CaptureError(Kind::PickerCancelled, {}); }
  static CaptureError wrong_target_kind() { return CaptureError(Kind::WrongTargetKind, {}); }
  static CaptureError permission_denied() { return CaptureError(Kind::PermissionDenied, {}); }
  static CaptureError target_closed() { return CaptureError(Kind::TargetClosed, {}); }
  static CaptureError message(std::string text) { return CaptureError(Kind::Message, std::move(text)); }
  static CaptureError input_monitoring_unavailable() { return CaptureError(Kind::InputMonitoringUnavailable, {}); }

  Kind kind() const { return kind_; }
  // The display text: the fixed text of the kind, or the carried text unchanged.
  std::string text() const;

  bool operator==(const CaptureError&) const = default;

 private:
  CaptureError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace larkpin::capture_backend
