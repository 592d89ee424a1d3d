// The shipped program carries no way for another local process to watch it
// or drive it: the probe its own end-to-end tests use is built only into
// their variant of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

TEST(ShippedProgram, HoldsNoTestProbe) {
  const std::string shipped = file_bytes(LARKPIN_SHIPPED_PROGRAM);
  const std::string variant = file_bytes(LARKPIN_PROBE_PROGRAM);
  ASSERT_FALSE(shipped.empty());
  // The variable that names the probe's socket; the test variant shows the
  // search would find it.
  const std::string name = std::string("LARKPIN_TEST_") + "PROBE";
  EXPECT_NE(variant.find(name), std::string::npos);
  EXPECT_EQ(shipped.find(name), std::string::npos);
  // The service address and the trust store still come from the environment.
  EXPECT_NE(shipped.find("LARKPIN_CLOUD_BASE_URL"), std::string::npos);
  EXPECT_NE(shipped.find("LARKPIN_CLOUD_CA_BUNDLE"), std::string::npos);
}

}  // namespace
