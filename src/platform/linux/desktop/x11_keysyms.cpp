#include "platform/linux/desktop/x11_keysyms.h"

namespace larkpin::platform::linux_desktop {

VirtualKey virtual_key_of_keysym(std::uint32_t keysym) {
  if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
  if (keysym >= 'A' && keysym <= 'Z') return keysym;
  if (keysym >= '0' && keysym <= '9') return keysym;
  if (keysym >= 0xFFBE && keysym <= 0xFFD5) return 112 + (keysym - 0xFFBE);  // F1–F24
  if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return 96 + (keysym - 0xFFB0);   // keypad digits
  switch (keysym) {
    case 0xFF08: return 8;     // BackSpace
    case 0xFF09: return 9;     // Tab
    case 0xFE20: return 9;     // ISO_Left_Tab (Shift+Tab)
    case 0xFF0D: return 13;    // Return
    case 0xFF8D: return 13;    // KP_Enter
    case 0xFF13: return 19;    // Pause
    case 0xFFE5: return 20;    // Caps_Lock
    case 0xFF31: return 21;    // Hangul (Korean/English toggle)
    case 0xFF34: return 25;    // Hangul_Hanja
    case 0xFF1B: return 27;    // Escape
    case 0x0020: return 32;    // space
    case 0xFF55: case 0xFF9A: return 33;  // Prior, KP_Prior
    case 0xFF56: case 0xFF9B: return 34;  // Next, KP_Next
    case 0xFF57: case 0xFF9C: return 35;  // End, KP_End
    case 0xFF50: case 0xFF95: return 36;  // Home, KP_Home
    case 0xFF51: case 0xFF96: return 37;  // Left
    case 0xFF52: case 0xFF97: return 38;  // Up
    case 0xFF53: case 0xFF98: return 39;  // Right
    case 0xFF54: case 0xFF99: return 40;  // Down
    case 0xFF9D: return 12;    // KP_Begin (Clear)
    case 0xFF61: return 44;    // Print
    case 0xFF63: case 0xFF9E: return 45;  // Insert
    case 0xFFFF: case 0xFF9F: return 46;  // Delete
    case 0xFFEB: return 91;    // Super_L
    case 0xFFEC: return 92;    // Super_R
    case 0xFF67: return 93;    // Menu
    case 0xFFAA: return 106;   // KP_Multiply
    case 0xFFAB: return 107;   // KP_Add
    case 0xFFAC: return 108;   // KP_Separator
    case 0xFFAD: return 109;   // KP_Subtract
    case 0xFFAE: return 110;   // KP_Decimal
    case 0xFFAF: return 111;   // KP_Divide
    case 0xFF7F: return 144;   // Num_Lock
    case 0xFF14: return 145;   // Scroll_Lock
    case 0xFFE1: return 160;   // Shift_L
    case 0xFFE2: return 161;   // Shift_R
    case 0xFFE3: return 162;   // Control_L
    case 0xFFE4: return 163;   // Control_R
    case 0xFFE9: case 0xFFE7: return 164;              // Alt_L, Meta_L
    case 0xFFEA: case 0xFFE8: case 0xFE03: return 165;  // Alt_R, Meta_R, ISO_Level3_Shift (AltGr)
    case 0x003B: return 186;   // semicolon
    case 0x003D: return 187;   // equal
    case 0x002C: return 188;   // comma
    case 0x002D: return 189;   // minus
    case 0x002E: return 190;   // period
    case 0x002F: return 191;   // slash
    case 0x0060: return 192;   // grave
    case 0x005B: return 219;   // bracketleft
    case 0x005C: return 220;   // backslash
    case 0x005D: return 221;   // bracketright
    case 0x0027: return 222;   // apostrophe
    case 0x003C: return 226;   // less (the extra key of ISO keyboards)
    default: return 0;
  }
}

}  // namespace larkpin::platform::linux_desktop
