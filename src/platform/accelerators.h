#pragma once
// The global-shortcut facility of the desktop shell: system-wide
// accelerators identified by their modifiers and key. Presses and releases
// reach the handler that the shell installs (commands/shortcuts on_global_shortcut).

#include <cstdint>
#include <expected>
#include <string>

namespace larkpin::platform {

namespace modifier {
inline constexpr std::uint32_t kControl = 1;
inline constexpr std::uint32_t kShift = 2;
inline constexpr std::uint32_t kAlt = 4;
inline constexpr std::uint32_t kSuper = 8;
}  // namespace modifier

struct Accelerator {
  std::uint32_t modifiers = 0;  // bits of platform::modifier
  char key = 0;                 // an upper-case letter key, 'A' to 'Z'
  bool operator==(const Accelerator&) const = default;
};

enum class KeyState : std::uint8_t { Pressed, Released };

class GlobalShortcutFacility {
 public:
  virtual ~GlobalShortcutFacility() = default;
  // Registers the accelerator system-wide; fails with the facility's text
  // when another program holds it or the system refuses it.
  virtual std::expected<void, std::string> register_accelerator(const Accelerator& accelerator) = 0;
};

// "Ctrl+Shift+R" and the like: modifiers Ctrl, Shift, Alt, Super, then one letter.
inline std::expected<Accelerator, std::string> parse_accelerator(std::string text) {
  Accelerator out;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      if (part.size() != 1 || part[0] < 'A' || part[0] > 'Z') return std::unexpected("unknown key `" + part + "`");
      out.key = part[0];
      return out;
    }
    if (part == "Ctrl" || part == "Control") out.modifiers |= modifier::kControl;
    else if (part == "Shift") out.modifiers |= modifier::kShift;
    else if (part == "Alt") out.modifiers |= modifier::kAlt;
    else if (part == "Super") out.modifiers |= modifier::kSuper;
    else return std::unexpected("unknown modifier `" + part + "`");
    start = plus + 1;
  }
}

inline std::string accelerator_text(const Accelerator& a) {
  std::string out;
  if (a.modifiers & modifier::kControl) out += "Ctrl+";
  if (a.modifiers & modifier::kShift) out += "Shift+";
  if (a.modifiers & modifier::kAlt) out += "Alt+";
  if (a.modifiers & modifier::kSuper) out += "Super+";
  out += a.key;
  return out;
}

}  // namespace larkpin::platform
