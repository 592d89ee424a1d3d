#pragma once
// X11 key symbols in the Windows virtual-key vocabulary of the input
// interface. Sided modifiers keep their side (Shift_L is 160, Control_R 163,
// Alt_L 164, AltGr 165, Super_L 91); X11 has no unsided modifier symbols, so
// the codes 16, 17 and 18 never come from a real key here.

#include <cstdint>

#include "platform/input_source.h"

namespace larkpin::platform::linux_desktop {

// 0 for a symbol without a virtual key.
VirtualKey virtual_key_of_keysym(std::uint32_t keysym);

}  // namespace larkpin::platform::linux_desktop
