// The stored credential and the service address the client may be pointed at.

#include <gtest/gtest.h>

#include "cloud/cloud_service.h"
#include "cloud/stored_credential.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::cloud {
namespace {

// An absent credential comes back as a retryable I/O failure rather than an empty value, so
// callers have a single error path for "nothing stored" and "store unavailable".
TEST(StoredCredential, MissingEntryIsLocalIoWithTheStoreText) {
  fakes::MemoryCredentialStore store;
  auto read = read_stored_credential(store);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, "local_io_failed");
  EXPECT_TRUE(read.error().retryable);
  EXPECT_EQ(read.error().message, "No matching entry found in secure storage");
}

TEST(StoredCredential, StoreFailureIsLocalIoWithItsText) {
  fakes::MemoryCredentialStore store;
  store.fail_get("the secret service is not running");
  auto read = read_stored_credential(store);
  ASSERT_FALSE(read.has_value());
  // Comparing the whole CloudError pins the code, the text and the retryable flag at once; the
  // store's text has to arrive unaltered.
  EXPECT_EQ(read.error(), (commands::CloudError{"local_io_failed", "the secret service is not running", true}));
}

TEST(StoredCredential, ValuesThatAreNoRecordAreRefused) {
  // The values fail in turn for being empty, not being JSON, lacking prefix, holding a number as
  // apiToken, and naming a base URL whose scheme is http or larkpin instead of https.
  for (std::string value : {"", "not json", R"({"apiBaseUrl":"https://a.example","apiToken":"t"})",
                            R"({"apiBaseUrl":"https://a.example","apiToken":1,"prefix":"p"})",
                            R"({"apiBaseUrl":"http://a.example","apiToken":"t","prefix":"p"})",
                            R"({"apiBaseUrl":"larkpin://a","apiToken":"t","prefix":"p"})"}) {
    fakes::MemoryCredentialStore store;
    store.put(kCredentialService, kCloudTokenAccount, value);
    auto read = read_stored_credential(store);
    ASSERT_FALSE(read.has_value()) << value;
    EXPECT_EQ(read.error().code, "local_io_failed") << value;
    // The refusal must not quote the stored value back, since error text can be shown or logged
    // and the value holds the token.
    EXPECT_EQ(read.error().message.find("\"t\""), std::string::npos);
  }
}

TEST(StoredCredential, WrittenCompactAndReadBackIgnoringOtherKeys) {
  fakes::MemoryCredentialStore store;
  // The quotes inside the token make the round trip depend on JSON escaping in both directions.
  StoredCredential credential{"https://studio.larkpin.app", "lp_\"tok\"", "lp_"};
  ASSERT_TRUE(store_credential(store, credential).has_value());
  EXPECT_EQ(store.entry(kCredentialService, kCloudTokenAccount),
            R"({"apiBaseUrl":"https://studio.larkpin.app","apiToken":"lp_\"tok\"","prefix":"lp_"})");
  EXPECT_EQ(read_stored_credential(store).value(), credential);
  // Members are found by name: their order is free and the unknown x, here even an array, is
  // skipped.
  store.put(kCredentialService, kCloudTokenAccount, R"({"prefix":"p","apiToken":"t","x":[1],"apiBaseUrl":"https://h"})");
  EXPECT_EQ(read_stored_credential(store).value(), (StoredCredential{"https://h", "t", "p"}));
}

TEST(StoredCredential, DeletingAMissingEntryFailsWithTheStoreText) {
  fakes::MemoryCredentialStore store;
  auto deleted = credential_store_delete(store, kCredentialService, kCloudTokenAccount);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error(), "No matching entry found in secure storage");
}

TEST(ServiceAddress, OverrideMustBeAnHttpsOrigin) {
  // A port other than the default is kept, while the next two lines show the normal form:
  // lower-case host, no trailing slash, and :443 dropped because https implies it.
  EXPECT_EQ(base_url_override("https://127.0.0.1:8443"), "https://127.0.0.1:8443");
  EXPECT_EQ(base_url_override("https://Example.COM/"), "https://example.com");
  EXPECT_EQ(base_url_override("https://example.com:443"), "https://example.com");
  for (const char* refused : {"http://example.com", "https://example.com/api", "https://u@example.com",
                              "https://example.com?x", "https://example.com#f", "example.com", ""}) {
    EXPECT_EQ(base_url_override(refused), std::nullopt) << refused;
  }
  EXPECT_TRUE(built_in_base_url().starts_with("https://"));
  // The built-in address must already be in normal form, or overriding with the same address would
  // yield a different string.
  EXPECT_EQ(base_url_override(built_in_base_url()), built_in_base_url());
}

}  // namespace
}  // namespace larkpin::cloud
