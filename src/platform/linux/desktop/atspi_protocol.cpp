#include "platform/linux/desktop/atspi_protocol.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace larkpin::platform::linux_desktop::atspi_protocol {

namespace {

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    out.push_back(line.substr(at, end - at));
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return out;
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F && c != '%' && c != '=' && c != '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      out += text[k];
      continue;
    }
    if (k + 2 >= text.size()) return std::nullopt;
    const auto byte = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = byte(text[k + 1]);
    const int lo = byte(text[k + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  return out;
}

template <class T, class Encode>
std::string field(const std::optional<T>& value, Encode encode) {
  return value ? "=" + encode(*value) : std::string("-");
}

// The value after "=", or empty for "-"; fails on anything else.
bool field_value(std::string_view text, std::optional<std::string_view>& out) {
  if (text == "-") {
    out.reset();
    return true;
  }
  if (text.empty() || text[0] != '=') return false;
  out = text.substr(1);
  return true;
}

}  // namespace

std::string encode_request(const Request& r) {
  if (r.kind == Request::Kind::Focus) return "focus " + std::to_string(r.pid);
  return "point " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.pid);
}

std::optional<Request> decode_request(std::string_view line) {
  const auto parts = split(line);
  Request r;
  if (parts.size() == 2 && parts[0] == "focus") {
    const auto pid = number<std::uint32_t>(parts[1]);
    if (!pid) return std::nullopt;
    r.kind = Request::Kind::Focus;
    r.pid = *pid;
    return r;
  }
  if (parts.size() == 4 && parts[0] == "point") {
    const auto x = number<std::int32_t>(parts[1]);
    const auto y = number<std::int32_t>(parts[2]);
    const auto pid = number<std::uint32_t>(parts[3]);
    if (!x || !y || !pid) return std::nullopt;
    r.kind = Request::Kind::Point;
    r.x = *x;
    r.y = *y;
    r.pid = *pid;
    return r;
  }
  return std::nullopt;
}

std::string encode_answer(const std::optional<AccessibleElementFacts>& element) {
  if (!element) return "none";
  const auto text = [](const std::string& s) { return percent_encode(s); };
  const auto integer = [](auto v) { return std::to_string(v); };
  const auto rect = [](const ScreenRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  return "element " + field(element->name, text) + " " + field(element->control_type, integer) + " " +
         field(element->automation_id, text) + " " + field(element->bounding_rectangle, rect) + " " +
         field(element->is_password, flag) + " " + field(element->process_id, integer);
}

std::optional<std::optional<AccessibleElementFacts>> decode_answer(std::string_view line) {
  if (line == "none") return std::optional<AccessibleElementFacts>();
  const auto parts = split(line);
  if (parts.size() != 7 || parts[0] != "element") return std::nullopt;
  AccessibleElementFacts f;
  std::optional<std::string_view> v;
  if (!field_value(parts[1], v)) return std::nullopt;
  if (v) {
    f.name = percent_decode(*v);
    if (!f.name) return std::nullopt;
  }
  if (!field_value(parts[2], v)) return std::nullopt;
  if (v) {
    f.control_type = number<std::int32_t>(*v);
    if (!f.control_type) return std::nullopt;
  }
  if (!field_value(parts[3], v)) return std::nullopt;
  if (v) {
    f.automation_id = percent_decode(*v);
    if (!f.automation_id) return std::nullopt;
  }
  if (!field_value(parts[4], v)) return std::nullopt;
  if (v) {
    int l, t, r, b;
    char tail;
    const std::string s(*v);
    if (std::sscanf(s.c_str(), "%d,%d,%d,%d%c", &l, &t, &r, &b, &tail) != 4) return std::nullopt;
    f.bounding_rectangle = ScreenRect{l, t, r, b};
  }
  if (!field_value(parts[5], v)) return std::nullopt;
  if (v) {
    if (*v != "0" && *v != "1") return std::nullopt;
    f.is_password = *v == "1";
  }
  if (!field_value(parts[6], v)) return std::nullopt;
  if (v) {
    f.process_id = number<std::uint32_t>(*v);
    if (!f.process_id) return std::nullopt;
  }
  return std::optional<AccessibleElementFacts>(std::move(f));
}

}  // namespace larkpin::platform::linux_desktop::atspi_protocol
