#pragma once
// A failed call of a media library (encoder, container, sound server) as the
// layer reports it: the library's own description and its error number. The
// texts built from it belong to the callers above.

#include <cstdint>
#include <string>

namespace larkpin::platform {

struct MediaError {
  std::string description;  // may be empty
  // The library's error number as 32 bits: a negative number keeps its two's
  // complement, so -22 reads 0xFFFFFFEA.
  std::uint32_t code = 0;
  bool operator==(const MediaError&) const = default;
};

}  // namespace larkpin::platform
