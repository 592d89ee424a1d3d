#include "capture_backend/target_request.h"

#include <utility>

namespace larkpin::capture_backend {

using capture_records::NativeSource;
using capture_records::Platform;
using capture_records::TargetKind;

TargetRequest desktop_target_request(TargetKind kind, std::optional<std::string> window_id) {
  const TargetKind chosen = kind == TargetKind::Display ? TargetKind::Display : TargetKind::Window;
  if (chosen == TargetKind::Display) window_id.reset();
  // Desktop captures are recorded with the platform word of the recorder's design, "windows".
  return {chosen, std::move(window_id), NativeSource::desktop(Platform::Windows, chosen)};
}

TargetRequest mirrored_device_target_request(Platform platform) {
  return {TargetKind::MirroredDevice, std::nullopt, NativeSource::mirrored_device(platform)};
}

}  // namespace larkpin::capture_backend
