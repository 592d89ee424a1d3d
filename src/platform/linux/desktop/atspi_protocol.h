#pragma once
// The line protocol between the accessibility client and its probe process.
//
//   request:  "focus <foreground pid>"  |  "point <x> <y> <window pid>"
//             (a pid of 0 is unknown)
//   answer:   "none"  |  "element <name> <type> <id> <bounds> <password> <pid>"
//
// Each answer field is "-" when its query failed, otherwise "=" and the
// value: texts percent-encoded, bounds as "left,top,right,bottom", the
// password flag as 0 or 1. The probe starts by printing "ready" or
// "unavailable".

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace larkpin::platform::linux_desktop::atspi_protocol {

struct Request {
  enum class Kind { Focus, Point } kind = Kind::Focus;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t pid = 0;
};

std::string encode_request(const Request& request);
std::optional<Request> decode_request(std::string_view line);

std::string encode_answer(const std::optional<AccessibleElementFacts>& element);
// Empty outer optional: the line is no answer.
std::optional<std::optional<AccessibleElementFacts>> decode_answer(std::string_view line);

}  // namespace larkpin::platform::linux_desktop::atspi_protocol
