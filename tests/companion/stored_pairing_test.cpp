// The pairing record of the credential store.

#include <gtest/gtest.h>

#include "companion/stored_pairing.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::companion {
namespace {

TEST(StoredPairingRecord, IsCompactWithItsKeysInOrder) {
  EXPECT_EQ(stored_pairing_text({"t", std::nullopt}), R"({"installToken":"t","extensionId":null})");
  EXPECT_EQ(stored_pairing_text({"t", "abc"}), R"({"installToken":"t","extensionId":"abc"})");
}

TEST(StoredPairingRecord, ReadingKeepsWhatIsUsableOnly) {
  const std::pair<const char*, std::optional<StoredPairing>> cases[] = {
      {R"({"installToken":"t","extensionId":"abc"})", StoredPairing{"t", "abc"}},
      {R"({"extensionId":null,"installToken":"t"})", StoredPairing{"t", std::nullopt}},
      {R"({"installToken":"t"})", StoredPairing{"t", std::nullopt}},
      {R"({"installToken":"t","other":[1]})", StoredPairing{"t", std::nullopt}},
      {R"({"extensionId":"abc"})", std::nullopt},
      {R"({"installToken":"t","installToken":"t"})", std::nullopt},
      {R"(["t",null])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_stored_pairing(text), expected) << text;
}

TEST(StoredPairingRecord, GoesToTheCompanionAccount) {
  fakes::MemoryCredentialStore store;
  ASSERT_TRUE(store_pairing(store, {"t", "abc"}));
  EXPECT_EQ(store.entry("com.larkpin.desktop", "chrome-companion"),
            std::optional<std::string>(R"({"installToken":"t","extensionId":"abc"})"));
  EXPECT_EQ(load_stored_pairing(store), (StoredPairing{"t", "abc"}));
  store.fail_set("the keyring is locked");
  auto failed = store_pairing(store, {"u", std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the keyring is locked");
  store.fail_get("no secret service");
  EXPECT_EQ(load_stored_pairing(store), std::nullopt);
}

}  // namespace
}  // namespace larkpin::companion
