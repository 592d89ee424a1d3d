#pragma once
// Every picture of a desktop session: wait until the target stops changing,
// mask what is known to be sensitive, write the PNG, hash it, journal it and
// add it to the session.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "smart_capture/session/session_services.h"
#include "smart_capture/session/smart_session.h"

namespace larkpin::smart_capture {

inline constexpr std::chrono::milliseconds kSettleStableFor{250};
inline constexpr std::chrono::milliseconds kSettleGiveUpAfter{1500};
inline constexpr std::chrono::milliseconds kSettleGrabInterval{100};

// The caller holds the session's lock for the whole call, the settling wait
// included, so no other session operation interleaves with an asset commit.
// Gives the new asset's id.
std::expected<std::string, capture_records::CaptureCommandError> capture_settled_asset(SessionServices& services,
                                                                      const ResolvedTarget& target,
                                                                      SmartSession& session,
                                                                      const std::optional<UiElement>& element);

// Grabs until the frame has stayed the same for the stable time, or the give-up
// time has passed; gives the last frame grabbed.
std::expected<CapturedFrame, capture_records::CaptureCommandError> grab_settled_frame(SessionServices& services,
                                                                     const ResolvedTarget& target);

// Replaces the entry the element matches (same name, or identical bounds) or
// appends it.
void upsert_surface(std::vector<UiElement>& surfaces, UiElement element);

}  // namespace larkpin::smart_capture
