#pragma once
// Where accepted page events go: the running desktop capture's step worker.
// The capture answers its own refusals (no session, not recording, ...),
// which the link passes on to the extension unchanged.

#include <expected>

#include "capture_records/capture_command_error.h"
#include "companion/semantic_event.h"

namespace larkpin::companion {

class CompanionEventForwarder {
 public:
  virtual ~CompanionEventForwarder() = default;
  virtual std::expected<void, capture_records::CaptureCommandError> forward_companion_event(
      CompanionSemanticEvent event) = 0;
};

}  // namespace larkpin::companion
