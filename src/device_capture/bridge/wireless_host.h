#pragma once
// check_wireless_host: adb serials of wireless devices ("host:port") are only
// reached when the host is an address on a private or link-local LAN.

#include <string_view>

#include "device_capture/bridge/device_error.h"

namespace larkpin::device_capture {

DeviceResult<void> check_wireless_host(std::string_view serial);

}  // namespace larkpin::device_capture
