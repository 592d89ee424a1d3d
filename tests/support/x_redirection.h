#pragma once
// Whether a window's content is redirected off screen (Composite), asked
// from a connection of the test's own: the server names a pixmap only for a
// redirected window.

#include <cstdint>
#include <string>

namespace larkpin::test_support {

bool window_redirected(const std::string& display, std::uint32_t window);

}  // namespace larkpin::test_support
