// The connection through the browser: the connect page with a fresh state
// token, the pairing link, the exchange against the fake service over TLS,
// the stored credential, and the view the web interface sees.

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "cloud/deep_link.h"
#include "cloud_harness.h"
#include "json/de.h"

namespace larkpin::cloud::testing {
namespace {

// Drives a connection manager through a CloudHarness, which brings the fake service, shell,
// credential store and runtime. A pairing test calls begin_connection, takes the state token out
// of the URL the shell was asked to open, and hands it back in a link through handle_deep_link.
// The exchange then runs in the background and reports through shell events, so a test waits for a
// number of events before it reads them. Tests that need a fixed order hold the service's answer
// back with a promise. kCode is well formed, so a link that carries it is refused for another
// reason.
const std::string kCode = std::string(kPairingCodePrefix) + std::string(40, 'c');

json::Value parse(const std::string& text) { return json::parse_value(text).value(); }

std::string status_of(const std::string& view) { return parse(view).find("status")->as_string(); }

// Takes the text from after "state=" (six characters) to the end, so the token must be the last
// parameter: "/desktop/connect?state=ab12" gives "ab12". A URL without the parameter gives an
// empty string.
std::string state_of_connect_url(const std::string& url) {
  auto at = url.find("state=");
  return at == std::string::npos ? "" : url.substr(at + 6);
}

// A good answer with one key too many: "extra" must neither break the decoding nor reach the
// stored credential.
fakes::FakeCloudAnswer exchange_answer() {
  return {200, {{"Content-Type", "application/json"}}, R"({"apiToken":"lp_tok_123","prefix":"lp_tok","extra":1})"};
}

TEST(ConnectionView, NewProcessIsDisconnectedWithEveryKeyNull) {
  CloudHarness h;
  // The whole text is compared, so the order of the keys and the explicit nulls are part of what
  // the web interface can rely on.
  EXPECT_EQ(h.manager->snapshot().text,
            R"({"status":"disconnected","apiBaseUrl":")" + h.service.base_url() +
                R"(","prefix":null,"lastError":null,"targetProjectId":null,"expectedRevision":null})");
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(ConnectionView, StoredCredentialRestoresConnectedWithItsPrefix) {
  CloudHarness h;
  // Only the store is filled here. The snapshot below is what turns the view to connected, and it
  // does so without sending an event.
  h.store_credential("tok_secret", "tok_");
  json::Value view = parse(h.manager->snapshot().text);
  EXPECT_EQ(view.find("status")->as_string(), "connected");
  EXPECT_EQ(view.find("prefix")->as_string(), "tok_");
  EXPECT_TRUE(view.find("lastError")->is_null());
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(ConnectionView, StoredCredentialWithPlainHttpAddressIsNotUsable) {
  CloudHarness h;
  // Written to the store directly, because the address has to be plain http. The token and prefix
  // are present, so an incomplete credential is not the cause.
  h.credentials.put(kCredentialService, kCloudTokenAccount,
                    credential_json(StoredCredential{"http://127.0.0.1:1", "tok", "p"}));
  EXPECT_EQ(status_of(h.manager->snapshot().text), "disconnected");
}

// open_studio_url accepts the project pages of this one address; the
// connect page and every studio link the client makes begin with it.
TEST(ConnectionView, WebSiteAddressIsTheAddressTheConnectPageIsFormedFrom) {
  CloudHarness h;
  EXPECT_EQ(h.manager->web_site_address(), h.service.base_url());
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  // An ASSERT rather than an EXPECT, since the next line indexes the list and must not run when it
  // is empty.
  ASSERT_EQ(h.shell.opened_urls().size(), 1u);
  EXPECT_TRUE(h.shell.opened_urls()[0].starts_with(h.manager->web_site_address() + "/desktop/connect?state="));
}

// The full path. begin_connection returns the waiting view and sends no event, so the two events
// awaited after the link are exchanging and then connected.
TEST(Pairing, BrowserSignInStoresTheCredentialAndConnects) {
  CloudHarness h;
  h.service.set_handler([](const fakes::FakeCloudRequest&) { return exchange_answer(); });
  auto begun = h.manager->begin_connection(*h.app);
  ASSERT_TRUE(begun.has_value());
  EXPECT_EQ(status_of(begun->text), "waiting-for-browser");
  ASSERT_EQ(h.shell.opened_urls().size(), 1u);
  std::string url = h.shell.opened_urls()[0];
  EXPECT_TRUE(url.starts_with(h.service.base_url() + "/desktop/connect?state=")) << url;
  std::string state = state_of_connect_url(url);
  EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{32}[0-9a-f]{32}")));
  // A UUID without its dashes has its version in the thirteenth digit, index 12. The second UUID
  // starts at index 32, so its version stands at 32 + 12 = 44.
  EXPECT_EQ(state[12], '4');  // version 4 UUIDs
  EXPECT_EQ(state[44], '4');

  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state);
  // The exchange ends on another thread. Without this wait the events, the request and the stored
  // credential could be read too early.
  ASSERT_TRUE(h.wait_for_events(2));
  auto events = h.shell.events();
  EXPECT_EQ(status_of(events[0].payload), "exchanging");
  json::Value connected = parse(events[1].payload);
  EXPECT_EQ(connected.find("status")->as_string(), "connected");
  EXPECT_EQ(connected.find("prefix")->as_string(), "lp_tok");
  EXPECT_TRUE(connected.find("lastError")->is_null());

  auto requests = h.service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/recorder/pair");
  // The state is compared on this side and is not sent; the service gets only the client kind and
  // the code.
  EXPECT_EQ(requests[0].body, R"({"client":"desktop","pairingCode":")" + kCode + R"("})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // There is no token before the exchange, so the header must be absent, not merely empty.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  // The entry is compared as exact text: the service's address is added, and the "extra" key of
  // the answer is gone.
  EXPECT_EQ(h.credentials.entry(kCredentialService, kCloudTokenAccount),
            R"({"apiBaseUrl":")" + h.service.base_url() + R"(","apiToken":"lp_tok_123","prefix":"lp_tok"})");
  EXPECT_EQ(status_of(h.manager->snapshot().text), "connected");
  // The view never carries the token or the state.
  for (const auto& e : h.shell.events()) {
    EXPECT_EQ(e.payload.find("lp_tok_123"), std::string::npos);
    EXPECT_EQ(e.payload.find(state), std::string::npos);
  }
}

// One bad answer and the start of the error it must give. Only the start is compared, which leaves
// the details after it free to change. The name becomes part of the test's name.
struct ExchangeFailure {
  const char* name;
  fakes::FakeCloudAnswer answer;
  std::string last_error_start;
};

class PairingFailure : public ::testing::TestWithParam<ExchangeFailure> {};

TEST_P(PairingFailure, FailsTheConnectionAndStoresNothing) {
  CloudHarness h;
  // The answer is copied into the handler, which therefore does not depend on the test parameter
  // when the service calls it.
  h.service.set_handler([answer = GetParam().answer](const fakes::FakeCloudRequest&) { return answer; });
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  std::string state = state_of_connect_url(h.shell.opened_urls()[0]);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state);
  // The first event is exchanging, as in the successful case; the failure is the second, at index
  // 1.
  ASSERT_TRUE(h.wait_for_events(2));
  json::Value failed = parse(h.shell.events()[1].payload);
  EXPECT_EQ(failed.find("status")->as_string(), "failed");
  EXPECT_TRUE(failed.find("lastError")->as_string().starts_with(GetParam().last_error_start))
      << failed.find("lastError")->as_string();
  EXPECT_EQ(h.credentials.entry(kCredentialService, kCloudTokenAccount), std::nullopt);
}

// The first two fail by their status, and the Korean text says that connecting the account failed.
// The last two have status 200 and fail in the decoding: one lacks "prefix", so a token alone is
// not enough, and one is not JSON. The names must be unique and made of letters, digits and
// underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Answers, PairingFailure,
    ::testing::Values(ExchangeFailure{"unauthorized", {401, {}, "denied"}, "계정 연결에 실패했습니다 (401 Unauthorized)"},
                      ExchangeFailure{"unavailable", {503, {}, "busy"}, "계정 연결에 실패했습니다 (503 Service Unavailable)"},
                      ExchangeFailure{"no_prefix", {200, {}, R"({"apiToken":"t"})"}, "error decoding response body"},
                      ExchangeFailure{"not_json", {200, {}, "<html>"}, "error decoding response body"}),
    [](const ::testing::TestParamInfo<ExchangeFailure>& info) { return std::string(info.param.name); });

// The service accepts the code here, and it is saving the token that fails. Without a stored
// credential the connection must not count as made, and the store's own text becomes lastError
// unchanged.
TEST(Pairing, StoreRefusalFailsTheConnectionWithItsText) {
  CloudHarness h;
  h.service.set_handler([](const fakes::FakeCloudRequest&) { return exchange_answer(); });
  h.credentials.fail_set("the secret service is locked");
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  std::string state = state_of_connect_url(h.shell.opened_urls()[0]);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state);
  ASSERT_TRUE(h.wait_for_events(2));
  EXPECT_EQ(parse(h.shell.events()[1].payload).find("lastError")->as_string(), "the secret service is locked");
}

TEST(Pairing, UnreachableServiceGivesTheClientText) {
  CloudHarness h;
  // A client that trusts nothing extra cannot verify the fake service.
  http::CurlHttpClientFactory untrusting;
  // A second manager that shares the harness's store and runtime but not its HTTP client. The link
  // has to go to this one, because it holds the token from its own begin_connection. It keeps a
  // pointer to the factory, which is declared before it and so is destroyed after it.
  CloudConnectionManager manager(CloudServices{h.service.base_url(), &untrusting, &h.credentials, &h.files}, h.runtime);
  ASSERT_TRUE(manager.begin_connection(*h.app).has_value());
  std::string state = state_of_connect_url(h.shell.opened_urls()[0]);
  manager.handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state);
  ASSERT_TRUE(h.wait_for_events(2));
  json::Value failed = parse(h.shell.events()[1].payload);
  EXPECT_EQ(failed.find("status")->as_string(), "failed");
  EXPECT_TRUE(failed.find("lastError")->as_string().starts_with("error sending request")) << failed.find("lastError")->as_string();
}

// Only the newest token counts. The link with the older one gives a single failed event, with no
// exchanging before it and no request to the service. The Korean text says that the connection
// state does not match.
TEST(Pairing, SecondBeginReplacesTheTokenAndTheFirstIsRefused) {
  CloudHarness h;
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  auto urls = h.shell.opened_urls();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0], urls[1]);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state_of_connect_url(urls[0]));
  ASSERT_TRUE(h.wait_for_events(1));
  json::Value failed = parse(h.shell.events()[0].payload);
  EXPECT_EQ(failed.find("status")->as_string(), "failed");
  EXPECT_EQ(failed.find("lastError")->as_string(), "연결 state가 일치하지 않습니다.");
  EXPECT_TRUE(h.service.requests().empty());
}

// The first link has the right state but a code of the wrong shape, so it fails without using up
// the token. The same token then works with a good code: the three events are failed, exchanging
// and connected. The Korean text says that there is no pairing code.
TEST(Pairing, FailedLinkKeepsThePendingStateForTheRightOne) {
  CloudHarness h;
  h.service.set_handler([](const fakes::FakeCloudRequest&) { return exchange_answer(); });
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  std::string state = state_of_connect_url(h.shell.opened_urls()[0]);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=short&state=" + state);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + state);
  ASSERT_TRUE(h.wait_for_events(3));
  auto events = h.shell.events();
  EXPECT_EQ(parse(events[0].payload).find("lastError")->as_string(), "pairing code가 없습니다.");
  EXPECT_EQ(status_of(events[1].payload), "exchanging");
  EXPECT_EQ(status_of(events[2].payload), "connected");
}

// A token starts one exchange only. The handler waits on the promise, so the second link surely
// arrives while the first exchange is running. The events are exchanging, failed for the repeat,
// and connected once the answer is released: the refusal does not stop the exchange under way.
TEST(Pairing, RepeatedLinkIsRefusedOnce) {
  CloudHarness h;
  std::promise<void> release;
  // A shared_future can be copied into the handler and waited on by more than one call, which a
  // plain future does not allow.
  auto released = release.get_future().share();
  h.service.set_handler([released](const fakes::FakeCloudRequest&) {
    released.wait();
    return exchange_answer();
  });
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  std::string link = "larkpin://pair?code=" + kCode + "&state=" + state_of_connect_url(h.shell.opened_urls()[0]);
  h.manager->handle_deep_link(*h.app, link);
  h.manager->handle_deep_link(*h.app, link);
  ASSERT_TRUE(h.wait_for_events(2));
  EXPECT_EQ(status_of(h.shell.events()[1].payload), "failed");
  release.set_value();
  ASSERT_TRUE(h.wait_for_events(3));
  EXPECT_EQ(status_of(h.shell.events()[2].payload), "connected");
  EXPECT_EQ(h.service.requests().size(), 1u);
}

// Without a connection such links turn the status to failed. With one they must change nothing and
// send no event, or any stray link could make a working connection look broken.
TEST(Pairing, StrayLinkLeavesAWorkingConnectionConnected) {
  CloudHarness h;
  h.store_credential();
  // This snapshot brings the stored credential into the view, so the links below meet a manager
  // that is already connected.
  ASSERT_EQ(status_of(h.manager->snapshot().text), "connected");
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" + std::string(64, 'a'));
  h.manager->handle_deep_link(*h.app, "larkpin://elsewhere");
  EXPECT_EQ(status_of(h.manager->snapshot().text), "connected");
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(Pairing, ExchangeFinishingAfterDisconnectIsDiscarded) {
  CloudHarness h;
  std::promise<void> release;
  auto released = release.get_future().share();
  h.service.set_handler([released](const fakes::FakeCloudRequest&) {
    released.wait();
    return exchange_answer();
  });
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + kCode + "&state=" +
                                          state_of_connect_url(h.shell.opened_urls()[0]));
  // The exchanging event shows that the exchange has been started, so the disconnect below falls
  // in the middle of it.
  ASSERT_TRUE(h.wait_for_events(1));
  ASSERT_TRUE(h.manager->disconnect().has_value());
  // Must come before the shutdown, which would otherwise wait for an exchange that is itself held
  // by this promise.
  release.set_value();
  // The exchange ends on the blocking pool; a shutdown waits for it.
  h.runtime.shutdown();
  EXPECT_EQ(h.credentials.entry(kCredentialService, kCloudTokenAccount), std::nullopt);
  EXPECT_EQ(status_of(h.manager->snapshot().text), "disconnected");
  // The one event is exchanging. Neither the disconnect nor the discarded answer adds another.
  EXPECT_EQ(h.shell.events().size(), 1u);
}

TEST(Disconnect, DeletesTheCredentialAndClearsEverything) {
  CloudHarness h;
  h.store_credential();
  // Gives the view a target and a revision, so that the nulls expected below show them being
  // cleared.
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=p1&expectedRevision=3");
  auto view = h.manager->disconnect();
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->text, R"({"status":"disconnected","apiBaseUrl":")" + h.service.base_url() +
                            R"(","prefix":null,"lastError":null,"targetProjectId":null,"expectedRevision":null})");
  EXPECT_EQ(h.credentials.entry(kCredentialService, kCloudTokenAccount), std::nullopt);
}

// The store records its calls, and a disconnect with nothing stored must not ask it to remove
// anything.
TEST(Disconnect, WithoutCredentialDeletesNothing) {
  CloudHarness h;
  ASSERT_TRUE(h.manager->disconnect().has_value());
  for (const std::string& call : h.credentials.calls()) EXPECT_FALSE(call.starts_with("remove")) << call;
}

// The deletion comes first in effect: when the store refuses it, the caller gets the store's text
// as an error and the view stays connected, in step with the credential that is still there.
TEST(Disconnect, RefusedDeletionIsLocalIoAndChangesNothing) {
  CloudHarness h;
  h.store_credential();
  ASSERT_EQ(status_of(h.manager->snapshot().text), "connected");
  h.credentials.fail_remove("store is read-only");
  auto view = h.manager->disconnect();
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error(), (commands::CloudError{"local_io_failed", "store is read-only", true}));
  EXPECT_EQ(status_of(h.manager->snapshot().text), "connected");
}

// Unlike disconnect, this call reports no store failure and leaves the import target alone. The
// view loses its connection even though the store refused the removal.
TEST(ForgetCredential, KeepsTargetAndLastErrorAndIgnoresStoreFailures) {
  CloudHarness h;
  h.store_credential();
  ASSERT_EQ(status_of(h.manager->snapshot().text), "connected");
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=p1&expectedRevision=3");
  h.credentials.fail_remove("store is read-only");
  h.manager->forget_credential();
  h.credentials.fail_remove(std::nullopt);
  // Reads the record directly instead of through snapshot. The refused removal left the credential
  // in the store, and a snapshot could pick it up again and show connected.
  json::Value view = parse(h.manager->state()->with_record([&](ConnectionRecord& r) { return h.manager->state()->view_json(r); }));
  EXPECT_EQ(view.find("status")->as_string(), "disconnected");
  EXPECT_TRUE(view.find("prefix")->is_null());
  EXPECT_EQ(view.find("targetProjectId")->as_string(), "p1");
  EXPECT_EQ(view.find("expectedRevision")->as_number().u, 3u);
}

// The caller learns of the refusal from the returned error, while the status still moves to
// waiting-for-browser.
TEST(BeginConnection, ShellRefusalIsLocalIoAndKeepsWaiting) {
  CloudHarness h;
  h.shell.fail_open_url("no browser (code 2)");
  auto begun = h.manager->begin_connection(*h.app);
  ASSERT_FALSE(begun.has_value());
  EXPECT_EQ(begun.error(), (commands::CloudError{"local_io_failed", "no browser (code 2)", true}));
  EXPECT_EQ(status_of(h.manager->snapshot().text), "waiting-for-browser");
}

TEST(StateToken, IsFreshEachTime) { EXPECT_NE(make_state_token(), make_state_token()); }

}  // namespace
}  // namespace larkpin::cloud::testing
