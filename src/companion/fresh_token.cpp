/*
 * Draws a token from the random source, turning its failure into a fixed text, and checks a
 * token's written form.
 */
#include "companion/fresh_token.h"

#include "base/random_ids.h"

namespace larkpin::companion {

std::expected<std::string, std::string> fresh_companion_token() {
  auto token = random_token();
  if (!token) return std::unexpected(std::string("the system's random source failed"));
  return std::move(*token);
}

bool is_companion_token(std::string_view text) {
  if (text.size() != 64) return false;
  // Upper-case digits are refused, so a token has one spelling.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace larkpin::companion
