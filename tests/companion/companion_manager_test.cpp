// The pairing state, its snapshot and its reset.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <regex>

#include "companion/companion_manager.h"
#include "companion/fresh_token.h"
#include "companion/recording_events.h"
#include "companion/stored_pairing.h"
#include "fakes/memory_credential_store.h"
#include "json/de.h"

namespace larkpin::companion {
namespace {

using testing::RecordingEvents;

// Has the form an extension id needs to be accepted from the store: 32 letters from a to p.
constexpr const char* kExtension = "abcdefghijklmnopabcdefghijklmnop";
// A stored token of the form the program writes.
const std::string kToken = "0f1e2d3c4b5a49688778695a4b3c2d1e0f1e2d3c4b5a49688778695a4b3c2d1e";

// Accepts 64 lower-case hex digits. Each half of 32 is 12 digits, the version digit 4, 3 digits, a
// variant digit out of 8, 9, a and b, and 15 more.
bool is_token(const std::string& text) {
  // Two version-4 UUIDs without hyphens.
  static const std::regex kForm("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  // The whole text has to match, so a token with anything before or after it is refused. The
  // pattern is static and therefore compiled once.
  return std::regex_match(text, kForm);
}

// The manager goes on using the store after its creation, for instance to write a binding on
// hello, so the store must outlive it. The tests declare the store first for that reason.
std::shared_ptr<CompanionManager> make(platform::CredentialStore& store) {
  auto manager = CompanionManager::create(store);
  EXPECT_TRUE(manager);
  return *manager;
}

// Fills in just what authenticate is tested on here: version, extension id and install token. The
// other fields keep their defaults.
CompanionClientEnvelope envelope(std::string extension_id, std::string token, std::uint16_t version = 1) {
  CompanionClientEnvelope e;
  e.protocol_version = version;
  e.extension_id = std::move(extension_id);
  e.install_token = std::move(token);
  return e;
}

TEST(CompanionTokens, AreTwoVersionFourUuidsAndDiffer) {
  auto a = fresh_companion_token();
  auto b = fresh_companion_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_token(*a)) << *a;
  EXPECT_TRUE(is_token(*b)) << *b;
  // A constant of the right form would pass the two checks above, so the tokens are compared as
  // well.
  EXPECT_NE(*a, *b);
}

TEST(CompanionManagerStart, AnEmptyStoreGivesAFreshUnstoredPairingCode) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  auto snapshot = manager->snapshot_record();
  ASSERT_TRUE(snapshot.pairing_code);
  EXPECT_TRUE(is_token(*snapshot.pairing_code));
  // The text is compared whole, which fixes the key order and shows that an absent session id and
  // last error are left out and not written as null.
  std::string expected = R"({"port":43111,"loopbackOnly":true,"serverRunning":false,"paired":false,"connected":false,)"
                         R"("recording":false,"pairingCode":")" +
                         *snapshot.pairing_code + R"(","acceptedEvents":0,"rejectedEvents":0})";
  EXPECT_EQ(manager->snapshot().text, expected);
  EXPECT_EQ(store.entry(kCredentialService, kPairingAccount), std::nullopt) << "not stored before a reset or hello";
  // The second manager starts from the same store, which is still empty, so it has no earlier code
  // to find.
  EXPECT_NE(make(store)->snapshot_record().pairing_code, snapshot.pairing_code) << "two fresh starts, two codes";
  manager->mark_server_running();
  EXPECT_TRUE(manager->snapshot_record().server_running);
}

TEST(CompanionManagerStart, AStoredRecordIsTakenAsStored) {
  fakes::MemoryCredentialStore store;
  ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, R"({"installToken":")" + kToken + R"("})"));
  // Two managers are started one after the other on the same record, and both show its token.
  // Starting therefore neither replaces nor uses up what is stored.
  EXPECT_EQ(make(store)->snapshot_record().pairing_code, std::optional<std::string>(kToken));
  EXPECT_EQ(make(store)->snapshot_record().pairing_code, std::optional<std::string>(kToken));

  ASSERT_TRUE(store.set(kCredentialService, kPairingAccount,
                        R"({"installToken":")" + kToken + R"(","extensionId":")" + kExtension + "\"}"));
  auto paired = make(store)->snapshot_record();
  EXPECT_TRUE(paired.paired);
  EXPECT_FALSE(paired.pairing_code) << "no pairing code while an extension is bound";

  // The three texts fail in different ways: the install token is missing, a key appears twice, and
  // the JSON breaks off. In none of them does the start fail; a usable code is shown instead.
  for (const char* unusable : {R"({"extensionId":null})", R"({"installToken":"a","installToken":"a"})", "{"}) {
    ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, unusable));
    auto code = make(store)->snapshot_record().pairing_code;
    ASSERT_TRUE(code) << unusable;
    EXPECT_TRUE(is_token(*code)) << unusable;
  }
  // An unreadable store is treated like an empty one, so the manager still comes up with a pairing
  // code.
  store.fail_get("no secret service");
  EXPECT_TRUE(is_token(*make(store)->snapshot_record().pairing_code));
}

// The store may wait on the user (a locked keyring): the manager is made
// at once, and each answer that needs the pairing waits for the stored one
// and gives what it would have given had the store answered at once.
TEST(CompanionManagerStart, IsMadeWhileTheStoreWaitsAndAnswersFromTheStoredPairing) {
  using namespace std::chrono_literals;
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  const std::string bound = R"({"installToken":")" + kToken + R"(","extensionId":")" + kExtension + "\"}";
  // Every answer is turned into a string, so that calls with different results can share one table
  // and one comparison.
  struct Case {
    const char* name;
    std::function<std::string(CompanionManager&)> answer;
    std::string expected;
  };
  const Case cases[] = {
      {"snapshot", [](CompanionManager& m) { return m.snapshot().text; },
       R"({"port":43111,"loopbackOnly":true,"serverRunning":false,"paired":true,"connected":false,)"
       R"("recording":false,"acceptedEvents":0,"rejectedEvents":0})"},
      {"the stored token passes",
       [&](CompanionManager& m) {
         // authenticate gives the refusal text, or nothing when the envelope is accepted. "passed"
         // stands for that empty result.
         return std::string(m.authenticate(envelope(kExtension, kToken), kExtension).value_or("passed"));
       },
       "passed"},
      {"another extension is not bound",
       [&](CompanionManager& m) {
         (void)m.accept_hello(other);
         // The hello just before comes from an extension other than the stored one. It must not
         // take over the binding while the read is pending, so authentication then refuses it.
         return std::string(m.authenticate(envelope(other, kToken), other).value_or("passed"));
       },
       refusal::kUnknownExtension},
      {"a reset outlives the stored pairing",
       [](CompanionManager& m) {
         RecordingEvents events;
         // The reset's new code is compared with a snapshot taken afterwards. If the stored
         // pairing arrived late and replaced the reset's state, the bound extension would leave no
         // code to show and the answer would be "overwritten".
         auto reset = m.reset_pairing(events);
         if (!reset) return reset.error();
         return std::string(reset->pairing_code == m.snapshot_record().pairing_code ? "kept" : "overwritten");
       },
       "kept"},
  };
  for (const Case& c : cases) {
    fakes::MemoryCredentialStore store;
    // The record is in place before reads are held, so the pending read has a bound pairing to
    // deliver.
    store.put(std::string(kCredentialService), std::string(kPairingAccount), bound);
    store.hold_reads();
    // Creation runs on another thread, so a create that waited for the store would show up as a
    // timeout and not hang the test before the reads are released.
    auto making = std::async(std::launch::async, [&store] { return CompanionManager::create(store); });
    const bool made_while_waiting = making.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(made_while_waiting) << c.name << ": made only once the store answered";
    // Without this check the case could pass with no read pending, which would say nothing about
    // waiting.
    EXPECT_TRUE(store.read_waits(5s)) << c.name << ": the stored pairing is read";
    // A future gives its result once, so this task alone takes the manager out of `making`, and a
    // failed creation becomes the answer text.
    auto answering = std::async(std::launch::async, [&] {
      auto made = making.get();
      return made ? c.answer(**made) : made.error();
    });
    // Must come before the get below, which would otherwise wait for an answer that itself waits
    // for the store. Whether the answering thread is already blocked at this point does not
    // matter; the expected text is the same.
    store.release_reads();
    EXPECT_EQ(answering.get(), c.expected) << c.name;
  }
}

// A record the program could not have written is no pairing: a fresh one
// is made rather than showing or binding what the store holds.
TEST(CompanionManagerStart, AStoredRecordOfAnotherFormCountsAsNone) {
  const std::string sixteen_megabytes(16 * 1024 * 1024, 'a');
  // Each record misses the accepted form in its own way. The tokens are empty, 16 MiB long, 63 or
  // 65 characters long, in upper case, or 64 characters ending in a non-hex letter. The extension
  // ids come with a good token but hold characters that are not letters, are empty, end in q,
  // which lies beyond p, or have 31 letters.
  const std::string unusable[] = {
      R"({"installToken":""})",
      R"({"installToken":")" + sixteen_megabytes + R"("})",
      R"({"installToken":")" + kToken.substr(1) + R"("})",
      R"({"installToken":")" + kToken + R"(0"})",
      R"({"installToken":"0F1E2D3C4B5A49688778695A4B3C2D1E0F1E2D3C4B5A49688778695A4B3C2D1E"})",
      R"({"installToken":")" + kToken.substr(1) + R"(g"})",
      R"({"installToken":")" + kToken + R"(","extensionId":"../../x"})",
      R"({"installToken":")" + kToken + R"(","extensionId":""})",
      R"({"installToken":")" + kToken + R"(","extensionId":"abcdefghijklmnopabcdefghijklmnoq"})",
      R"({"installToken":")" + kToken + R"(","extensionId":"abcdefghijklmnopabcdefghijklmno"})",
  };
  for (const std::string& text : unusable) {
    fakes::MemoryCredentialStore store;
    ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, text));
    auto snapshot = make(store)->snapshot_record();
    // Cuts the text for failure messages, since one of the records is 16 MiB long.
    const std::string shown = text.substr(0, 120);
    EXPECT_FALSE(snapshot.paired) << shown;
    ASSERT_TRUE(snapshot.pairing_code) << shown;
    EXPECT_TRUE(is_token(*snapshot.pairing_code)) << shown;
    // The refused record stays in the store untouched: starting up does not overwrite or delete
    // it.
    EXPECT_EQ(store.entry(kCredentialService, kPairingAccount), std::optional<std::string>(text))
        << shown << ": the fresh token is stored only by a reset or a hello";
  }
}

TEST(CompanionSessions, BeginReplacesAndResetsCountersEndClearsConnection) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  RecordingEvents events;
  // Rejected before any session exists, so there is a counter and an error text for begin_session
  // to clear.
  manager->reject_event(events, "잘못된 companion payload");
  manager->begin_session("s-1");
  auto first = manager->current_session();
  ASSERT_TRUE(first);
  EXPECT_TRUE(is_token(first->session_token));
  auto snapshot = manager->snapshot_record();
  EXPECT_TRUE(snapshot.recording);
  EXPECT_EQ(snapshot.session_id, std::optional<std::string>("s-1"));
  EXPECT_EQ(snapshot.rejected_events, 0u);
  EXPECT_FALSE(snapshot.last_error);
  EXPECT_EQ(manager->snapshot().text.find(first->session_token), std::string::npos) << "the token is never shown";

  manager->begin_session("s-2");
  auto second = manager->current_session();
  EXPECT_EQ(second->session_id, "s-2");
  // Beginning a session while another is open needs no end_session in between, and the new session
  // gets its own token, so the old token no longer matches the current session.
  EXPECT_NE(second->session_token, first->session_token);
  // The single event is the one from the rejection at the top.
  EXPECT_EQ(events.count(), 1u) << "sessions emit nothing";

  (void)manager->accept_hello(kExtension);
  // The hello before this set the connected flag, so the check below shows that ending the session
  // clears it.
  manager->end_session();
  snapshot = manager->snapshot_record();
  EXPECT_FALSE(snapshot.recording);
  EXPECT_FALSE(snapshot.session_id);
  EXPECT_FALSE(snapshot.connected);
  // Ending without an open session is allowed and leaves the state as it is.
  manager->end_session();
  EXPECT_FALSE(manager->current_session());
}

TEST(CompanionRejections, CountOnceRecordTheTextAndPublish) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  RecordingEvents events;
  manager->reject_event(events, "sequence가 연속적이지 않습니다.");
  auto snapshot = manager->snapshot_record();
  EXPECT_EQ(snapshot.rejected_events, 1u);
  EXPECT_EQ(snapshot.last_error, std::optional<std::string>("sequence가 연속적이지 않습니다."));
  ASSERT_EQ(events.count(), 1u);
  // The payload equals a snapshot taken afterwards, so the state is changed first and published
  // second. Published the other way round, listeners would receive the old count.
  EXPECT_EQ(events.payloads()[0], manager->snapshot().text);
  // An error of the connection is recorded and published like a rejection but does not count as a
  // rejected event.
  manager->record_error(events, "Chrome companion 연결 실패: x");
  EXPECT_EQ(manager->snapshot_record().rejected_events, 1u);
  EXPECT_EQ(events.count(), 2u);
  // Accepting an event also clears the last error, so a recovered link stops showing an old
  // failure.
  manager->count_accepted_event();
  EXPECT_EQ(manager->snapshot_record().accepted_events, 1u);
  EXPECT_FALSE(manager->snapshot_record().last_error);
}

TEST(CompanionReset, IsRefusedWhileRecording) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  RecordingEvents events;
  auto code = manager->snapshot_record().pairing_code;
  manager->begin_session("s-1");
  auto refused = manager->reset_pairing(events);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.");
  EXPECT_EQ(events.count(), 0u);
  // A refused reset leaves the old code valid, so it must be turned down before a new token is put
  // in place.
  EXPECT_EQ(manager->snapshot_record().pairing_code, code);
}

TEST(CompanionReset, UnbindsWithAFreshStoredTokenAndOneEvent) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  RecordingEvents events;
  // Copied before the hello, because a snapshot of a bound manager shows no pairing code.
  auto old_code = *manager->snapshot_record().pairing_code;
  (void)manager->accept_hello(kExtension);
  // This and the rejection after it make both counters and the last error non-empty, so that the
  // reset has something to clear.
  manager->count_accepted_event();
  manager->reject_event(events, "x");
  auto generation = manager->pairing_generation();
  ASSERT_TRUE(manager->snapshot_record().paired);

  auto reset = manager->reset_pairing(events);
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_FALSE(reset->paired);
  EXPECT_FALSE(reset->connected);
  ASSERT_TRUE(reset->pairing_code);
  EXPECT_NE(*reset->pairing_code, old_code);
  EXPECT_EQ(reset->accepted_events, 0u);
  EXPECT_EQ(reset->rejected_events, 0u);
  EXPECT_FALSE(reset->last_error);
  // One event is from the rejection above and one from the reset.
  EXPECT_EQ(events.count(), 2u);
  // The new token is already in the store when the reset returns, and the missing binding is
  // written out as an explicit null.
  EXPECT_EQ(store.entry(kCredentialService, kPairingAccount),
            std::optional<std::string>(R"({"installToken":")" + *reset->pairing_code + R"(","extensionId":null})"));
  // The number has to grow, since a connection made under the old pairing can tell from the change
  // that it is outdated.
  EXPECT_GT(manager->pairing_generation(), generation) << "the live connection must end";
}

TEST(CompanionReset, AFailedStoreWriteChangesNothing) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  RecordingEvents events;
  (void)manager->accept_hello(kExtension);
  auto before = manager->snapshot_record();
  // Set after the hello, so the binding itself was stored and the reset's write is the one that
  // fails.
  store.fail_set("the keyring is locked");
  auto reset = manager->reset_pairing(events);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error(), "the keyring is locked");
  // The whole snapshot is compared: the extension is still bound and connected. This requires the
  // store write to succeed before anything in memory changes.
  EXPECT_EQ(manager->snapshot_record(), before);
  EXPECT_EQ(events.count(), 0u);
}

TEST(CompanionAuthentication, ChecksInOrder) {
  fakes::MemoryCredentialStore store;
  ASSERT_TRUE(store.set(kCredentialService, kPairingAccount, R"({"installToken":")" + kToken + R"("})"));
  auto manager = make(store);
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  struct Case {
    CompanionClientEnvelope envelope;
    std::string expected_origin_id;
    std::optional<std::string_view> refusal;
  };
  // The rows show the order by being wrong in more than one way. The second has version 2 and a
  // bad token, and the version is reported. The third has a foreign id and a bad token, and the
  // origin is reported. The fourth has just the bad token.
  Case unpaired[] = {
      {envelope(kExtension, kToken), kExtension, std::nullopt},
      {envelope(kExtension, "bad", 2), kExtension, refusal::kUnsupportedProtocol},
      {envelope(other, "bad"), kExtension, refusal::kOriginMismatch},
      {envelope(kExtension, "bad"), kExtension, refusal::kInstallTokenMismatch},
  };
  for (auto& c : unpaired) EXPECT_EQ(manager->authenticate(c.envelope, c.expected_origin_id), c.refusal);

  (void)manager->accept_hello(kExtension);
  // The hello adds the extension to the record and keeps the token, so the install token the
  // extension already holds stays valid.
  EXPECT_EQ(store.entry(kCredentialService, kPairingAccount),
            std::optional<std::string>(R"({"installToken":")" + kToken + R"(","extensionId":")" + kExtension + "\"}"));
  // Version, origin and token are right in this envelope, which leaves the bound extension as the
  // one check that can refuse it.
  EXPECT_EQ(manager->authenticate(envelope(other, kToken), other), refusal::kUnknownExtension);
  EXPECT_EQ(manager->authenticate(envelope(kExtension, kToken), kExtension), std::nullopt);
}

TEST(CompanionAuthentication, AFailedBindingWriteStillBindsForThisRun) {
  fakes::MemoryCredentialStore store;
  auto manager = make(store);
  // Reads still work; the write that stores the binding is what fails.
  store.fail_set("the keyring is locked");
  (void)manager->accept_hello(kExtension);
  auto snapshot = manager->snapshot_record();
  EXPECT_TRUE(snapshot.paired);
  EXPECT_TRUE(snapshot.connected);
  // The hello does not stop at the failed write: the binding holds in memory and the store's text
  // becomes the last error. A reset treats the same failure differently and changes nothing.
  EXPECT_EQ(snapshot.last_error, std::optional<std::string>("the keyring is locked"));
}

}  // namespace
}  // namespace larkpin::companion
