// The pairing record of the credential store.

#include <gtest/gtest.h>

#include "companion/stored_pairing.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::companion {
namespace {

// A missing extension ID is written as an explicit null, not left out. The writer does not check
// the form of its values: "t" and "abc" are written here, though the reader refuses both.
TEST(StoredPairingRecord, IsCompactWithItsKeysInOrder) {
  EXPECT_EQ(stored_pairing_text({"t", std::nullopt}), R"({"installToken":"t","extensionId":null})");
  EXPECT_EQ(stored_pairing_text({"t", "abc"}), R"({"installToken":"t","extensionId":"abc"})");
}

TEST(StoredPairingRecord, ReadingKeepsWhatIsUsableOnly) {
  const std::string t = "0f1e2d3c4b5a49688778695a4b3c2d1e0f1e2d3c4b5a49688778695a4b3c2d1e";
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  // An empty outer optional means the whole record is unusable, while a StoredPairing without an
  // ID is a valid record not yet bound. Unknown keys are ignored and key order does not matter,
  // but a repeated installToken voids the record, even with equal values. A malformed extension ID
  // also voids it, rather than being dropped to leave the token unbound.
  const std::pair<std::string, std::optional<StoredPairing>> cases[] = {
      {R"({"installToken":")" + t + R"(","extensionId":")" + id + R"("})", StoredPairing{t, id}},
      {R"({"extensionId":null,"installToken":")" + t + R"("})", StoredPairing{t, std::nullopt}},
      {R"({"installToken":")" + t + R"("})", StoredPairing{t, std::nullopt}},
      {R"({"installToken":")" + t + R"(","other":[1]})", StoredPairing{t, std::nullopt}},
      {R"({"extensionId":")" + id + R"("})", std::nullopt},
      {R"({"installToken":")" + t + R"(","installToken":")" + t + R"("})", std::nullopt},
      {R"([")" + t + R"(",null])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      // Not the form the program writes: the token 64 lower-case hex digits,
      // the id 32 letters a to p.
      {R"({"installToken":"t"})", std::nullopt},
      {R"({"installToken":")" + t + R"(","extensionId":"abc"})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_stored_pairing(text), expected) << text;
}

TEST(StoredPairingRecord, GoesToTheCompanionAccount) {
  const std::string t = "0f1e2d3c4b5a49688778695a4b3c2d1e0f1e2d3c4b5a49688778695a4b3c2d1e";
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  fakes::MemoryCredentialStore store;
  ASSERT_TRUE(store_pairing(store, {t, id}));
  EXPECT_EQ(store.entry("com.larkpin.desktop", "chrome-companion"),
            std::optional<std::string>(R"({"installToken":")" + t + R"(","extensionId":")" + id + R"("})"));
  EXPECT_EQ(load_stored_pairing(store), (StoredPairing{t, id}));
  // The store's own error text must come back from store_pairing() unchanged.
  store.fail_set("the keyring is locked");
  auto failed = store_pairing(store, {"u", std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the keyring is locked");
  // A failed read gives the same empty result as an unusable record, so a caller cannot tell the
  // two apart.
  store.fail_get("no secret service");
  EXPECT_EQ(load_stored_pairing(store), std::nullopt);
}

}  // namespace
}  // namespace larkpin::companion
