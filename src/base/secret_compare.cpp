/*
 * Compares the sizes first, because CRYPTO_memcmp reads one count from both buffers.
 */
#include "base/secret_compare.h"

#include <openssl/crypto.h>

namespace larkpin {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace larkpin
