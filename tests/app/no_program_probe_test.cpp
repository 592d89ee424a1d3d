// The shipped program carries no way for another local process to watch it
// or drive it: the probe its own end-to-end tests use is built only into
// their variant of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

namespace {

// In one read: the programs are some 100 MB with their debug information.
std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool holds(const std::string& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), std::boyer_moore_horspool_searcher(text.begin(), text.end())) !=
         bytes.end();
}

TEST(ShippedProgram, HoldsNoTestProbe) {
  const std::string shipped = file_bytes(LARKPIN_SHIPPED_PROGRAM);
  const std::string variant = file_bytes(LARKPIN_PROBE_PROGRAM);
  ASSERT_FALSE(shipped.empty());
  // The variable that names the probe's socket; the test variant shows the
  // search would find it.
  const std::string name = std::string("LARKPIN_TEST_") + "PROBE";
  EXPECT_TRUE(holds(variant, name));
  EXPECT_FALSE(holds(shipped, name));
  // The service address and the trust store still come from the environment.
  EXPECT_TRUE(holds(shipped, "LARKPIN_CLOUD_BASE_URL"));
  EXPECT_TRUE(holds(shipped, "LARKPIN_CLOUD_CA_BUNDLE"));
}

}  // namespace
