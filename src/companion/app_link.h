#pragma once
// The companion link inside the program: page events forwarded to the smart
// capture manager registered in the application's states, "companion-updated"
// emitted through the application handle, and the listener started by the
// setup hook. Whoever starts it keeps it for as long as the application
// lives, and ends it before the application goes.

#include <expected>
#include <memory>
#include <string>

#include "commands/app.h"
#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "companion/event_forwarder.h"

namespace larkpin::companion {

class AppCompanionEventForwarder final : public CompanionEventForwarder {
 public:
  explicit AppCompanionEventForwarder(commands::App& app) : app_(app) {}
  std::expected<void, capture_records::CaptureCommandError> forward_companion_event(CompanionSemanticEvent event) override;

 private:
  commands::App& app_;
};

// Starts the listener; fails only when its thread cannot be made.
std::expected<std::unique_ptr<CompanionListener>, std::string> start_companion_listener(commands::App& app, std::shared_ptr<CompanionManager> manager,
                                                          CompanionListenerOptions options = {});

}  // namespace larkpin::companion
