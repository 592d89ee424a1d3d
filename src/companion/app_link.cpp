/*
 * Connects the companion listener to the application. A page event is converted and handed to the
 * SmartCaptureManager found in the application's states, and start_companion_listener builds the
 * listener with the adapters it needs.
 */
#include "companion/app_link.h"

namespace larkpin::companion {

std::expected<void, capture_records::CaptureCommandError> AppCompanionEventForwarder::forward_companion_event(
    CompanionSemanticEvent event) {
  // Looked up for each event, so a manager that isn't registered gives an invalid-state error
  // instead of a failed access.
  auto* capture = app_.try_state<commands::SmartCaptureManager>();
  if (!capture) {
    return std::unexpected(
        capture_records::CaptureCommandError::invalid_state(capture_records::kNoActiveDesktopSession));
  }
  return capture->forward_companion_event(to_capture_event(std::move(event)));
}

std::expected<std::unique_ptr<CompanionListener>, std::string> start_companion_listener(
    commands::App& app, std::shared_ptr<CompanionManager> manager, CompanionListenerOptions options) {
  auto listener = std::make_unique<CompanionListener>(std::move(manager), std::make_shared<AppCompanionEvents>(app),
                                                      std::make_shared<AppCompanionEventForwarder>(app), options);
  // On failure the listener is destroyed here and the caller gets only the error text.
  if (auto started = listener->start(); !started) return std::unexpected(started.error());
  return listener;
}

}  // namespace larkpin::companion
