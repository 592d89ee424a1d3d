/*
 * Lowers only bytes A to Z in a copy, so multi-byte UTF-8 sequences and the length stay unchanged.
 */
#include "capture_backend/internal/text.h"

namespace larkpin::capture_backend::internal {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace larkpin::capture_backend::internal
