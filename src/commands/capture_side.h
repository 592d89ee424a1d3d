#pragma once
// Which capture manager a status report or a capture action belongs to: the
// smart capture of the desktop or the capture of a device.

#include <cstdint>

namespace larkpin::commands {

enum class CaptureSide : std::uint8_t { Desktop, Device };

}  // namespace larkpin::commands
