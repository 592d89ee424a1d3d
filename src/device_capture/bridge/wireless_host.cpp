/*
 * Decides from the text of an adb serial whether its host may be reached. The host is cut out,
 * parsed to bytes as IPv4 and, failing that, as IPv6, and the bytes are compared with the private
 * and link-local ranges. No name is looked up, so a host name is refused even if it would resolve
 * to a local address.
 */
#include "device_capture/bridge/wireless_host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace larkpin::device_capture {

namespace {

// Four decimal parts 0 to 255 without leading zeros.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> parts{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = text.find('.');
    // The fourth part takes all that is left, so in "1.2.3.4.5" it is "4.5" and fails on the dot.
    const std::string_view part = i < 3 ? text.substr(0, dot) : text;
    if (i < 3 && dot == std::string_view::npos) return std::nullopt;
    // Three characters at most also keep the value below 1000, so it cannot overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(value);
    if (i < 3) text.remove_prefix(dot + 1);
  }
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard text form: groups of one to four hex digits, at most one "::",
// an embedded IPv4 address as the last 32 bits; no zone suffix.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  // Groups before "::" go to head and those after it to tail, since the width of the gap is known
  // only at the end.
  std::array<std::uint16_t, 8> head{}, tail{};
  std::size_t head_count = 0, tail_count = 0;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }
  while (!text.empty()) {
    auto& groups = compressed ? tail : head;
    auto& count = compressed ? tail_count : head_count;
    const auto colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (group.find('.') != std::string_view::npos) {
      // The IPv4 part fills two groups, so at most six may come before it, and no colon may
      // follow.
      if (colon != std::string_view::npos || head_count + tail_count > 6) return std::nullopt;
      auto v4 = parse_ipv4(group);
      if (!v4) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      text = {};
      break;
    }
    // The limit of eight is tested before the write below, which keeps the index inside the
    // arrays.
    if (group.empty() || group.size() > 4 || head_count + tail_count >= 8) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      const int h = hex_value(c);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    if (colon == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(colon + 1);
    // A second colon right after the first is the "::"; another one is refused because the two
    // gaps could not be sized.
    if (text.starts_with(":")) {
      if (compressed) return std::nullopt;
      compressed = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;  // a trailing single ":"
    }
  }
  const std::size_t total = head_count + tail_count;
  // "::" must stand for at least one zero group, so at most seven may be written out; without it
  // all eight are needed.
  if (compressed ? total > 7 : total != 8) return std::nullopt;
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < head_count; ++i) groups[i] = head[i];
  // The tail is set against the end: "fe80::1" puts fe80 in group 0 and 1 in group 7, with zeros
  // between.
  for (std::size_t i = 0; i < tail_count; ++i) groups[8 - tail_count + i] = tail[i];
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i * 2] = static_cast<std::uint8_t>(groups[i] >> 8);
    bytes[i * 2 + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return bytes;
}

bool private_or_link_local_v4(const std::array<std::uint8_t, 4>& a) {
  // The mask covers 172.16 to 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
  return a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254);
}

bool private_or_link_local_v6(const std::array<std::uint8_t, 16>& a) {
  return (a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);
}

}  // namespace

DeviceResult<void> check_wireless_host(std::string_view serial) {
  // Cuts at the last colon, so "[fe80::1]:5555" leaves "[fe80::1]", whose brackets go next.
  // Without a colon rfind gives npos and the minimum keeps the whole serial.
  std::string_view host = serial.substr(0, std::min(serial.rfind(':'), serial.size()));
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);

  if (auto v4 = parse_ipv4(host)) {
    if (private_or_link_local_v4(*v4)) return {};
  } else if (auto v6 = parse_ipv6(host)) {
    if (private_or_link_local_v6(*v6)) return {};
  } else {
    return std::unexpected(DeviceError::not_allowed("wireless host is not an IP"));
  }
  // Reached by an address that parsed but lies outside the ranges, loopback included.
  return std::unexpected(DeviceError::not_allowed("wireless device must be on a private or link-local LAN"));
}

}  // namespace larkpin::device_capture
