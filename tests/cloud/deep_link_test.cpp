// The import and pairing links: which texts are usable links, and what
// handling one does to the connection.

#include <gtest/gtest.h>

#include "cloud/deep_link.h"
#include "cloud_harness.h"
#include "json/de.h"

namespace larkpin::cloud::testing {
namespace {

using namespace deep_link_messages;  // NOLINT

// Checks the link parsers on their own with two tables, and then the effect of a link on the
// connection's view. The table tests call parse_import_link and parse_pairing_link directly, with
// lengths on both sides of each limit. The handling tests send links through handle_deep_link and
// read the events the fake shell received. These links are settled without an exchange, so the
// events are read at once, with no waiting.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }
// A code of the given total length, prefix included: code_of(38) has 38 bytes in all. The length
// must not be below that of the prefix, or the unsigned subtraction wraps round to a huge count.
std::string code_of(std::size_t bytes) { return std::string(kPairingCodePrefix) + repeat('x', bytes - kPairingCodePrefix.size()); }

// One import link and its parsed form; nullopt means that the link must be refused.
struct ImportCase {
  const char* name;
  std::string link;
  std::optional<ImportLink> expected;
};

class ImportLinks : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportLinks, AcceptOnlyAWellFormedTargetAndRevision) {
  EXPECT_EQ(parse_import_link(GetParam().link), GetParam().expected);
}

// A raw "+" in a query stands for a blank, so "+7" is refused, while "%2B7" decodes to "+7" and
// gives 7. The highest revision is 2^64 - 1, and one more is refused, not wrapped. Ids may have 1
// to 120 characters and are checked after decoding, so "a%2Fb" fails like "a/b". Of repeated keys
// the first decides, even when it is bad and a later one is good. The scheme may be in capitals,
// the host may not.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportLinks,
    ::testing::Values(
        ImportCase{"plain", "larkpin://import?targetProjectId=p_1-a.b&expectedRevision=42", ImportLink{"p_1-a.b", 42}},
        ImportCase{"encoded_plus", "larkpin://import?targetProjectId=p&expectedRevision=%2B7", ImportLink{"p", 7}},
        ImportCase{"raw_plus_is_blank", "larkpin://import?targetProjectId=p&expectedRevision=+7", std::nullopt},
        ImportCase{"revision_zero", "larkpin://import?targetProjectId=p&expectedRevision=0", ImportLink{"p", 0}},
        ImportCase{"max_revision", "larkpin://import?targetProjectId=p&expectedRevision=18446744073709551615",
                   ImportLink{"p", UINT64_MAX}},
        ImportCase{"overflow", "larkpin://import?targetProjectId=p&expectedRevision=18446744073709551616", std::nullopt},
        ImportCase{"negative", "larkpin://import?targetProjectId=p&expectedRevision=-1", std::nullopt},
        ImportCase{"first_pair_counts", "larkpin://import?targetProjectId=a&targetProjectId=b&expectedRevision=1",
                   ImportLink{"a", 1}},
        ImportCase{"first_bad_pair_refuses", "larkpin://import?targetProjectId=a/b&targetProjectId=b&expectedRevision=1",
                   std::nullopt},
        ImportCase{"id_120", "larkpin://import?targetProjectId=" + repeat('a', 120) + "&expectedRevision=1",
                   ImportLink{repeat('a', 120), 1}},
        ImportCase{"id_121", "larkpin://import?targetProjectId=" + repeat('a', 121) + "&expectedRevision=1", std::nullopt},
        ImportCase{"id_empty", "larkpin://import?targetProjectId=&expectedRevision=1", std::nullopt},
        ImportCase{"id_slash_encoded", "larkpin://import?targetProjectId=a%2Fb&expectedRevision=1", std::nullopt},
        ImportCase{"no_revision", "larkpin://import?targetProjectId=p", std::nullopt},
        ImportCase{"no_target", "larkpin://import?expectedRevision=1", std::nullopt},
        ImportCase{"host_case", "larkpin://IMPORT?targetProjectId=p&expectedRevision=1", std::nullopt},
        ImportCase{"scheme_case", "LARKPIN://import?targetProjectId=p&expectedRevision=1", ImportLink{"p", 1}},
        ImportCase{"other_scheme", "https://import?targetProjectId=p&expectedRevision=1", std::nullopt}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

// One pairing link with the exact message expected when it is refused.
struct PairingCase {
  const char* name;
  std::string link;
  std::string failure;  // empty: accepted
};

class PairingLinks : public ::testing::TestWithParam<PairingCase> {};

TEST_P(PairingLinks, CheckTheCodeAndStateShapes) {
  auto link = parse_pairing_link(GetParam().link);
  if (GetParam().failure.empty()) {
    // The streamed link.error() is evaluated only when the check fails, which is just when there
    // is an error to read.
    EXPECT_TRUE(link.has_value()) << link.error();
  } else {
    // Stops here if the link was accepted, since there would be no error to compare.
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error(), GetParam().failure);
  }
}

// As long as the tokens begin_connection makes, and well inside the accepted range, so cases about
// the code do not fail on the state.
const std::string kState64 = repeat('a', 64);

// Both limits are inclusive: a code has 38 to 70 bytes with its prefix, a state 32 to 128. States
// made of "s" pass, so the parser checks their length and does not ask for hex digits; the
// comparison with the pending token comes later. In "larkpin:pair" the word is a path and not a
// host, so it is no pairing link. The blank in "pa ir" makes the URL itself invalid, and that is
// reported before the bad code.
INSTANTIATE_TEST_SUITE_P(
    Table, PairingLinks,
    ::testing::Values(
        PairingCase{"code_38", "larkpin://pair?code=" + code_of(38) + "&state=" + kState64, ""},
        PairingCase{"code_70", "larkpin://pair?code=" + code_of(70) + "&state=" + kState64, ""},
        PairingCase{"code_37", "larkpin://pair?code=" + code_of(37) + "&state=" + kState64, kNoCode},
        PairingCase{"code_71", "larkpin://pair?code=" + code_of(71) + "&state=" + kState64, kNoCode},
        PairingCase{"code_without_prefix", "larkpin://pair?code=" + repeat('x', 40) + "&state=" + kState64, kNoCode},
        PairingCase{"code_missing", "larkpin://pair?state=" + kState64, kNoCode},
        PairingCase{"later_code_not_looked_at", "larkpin://pair?code=bad&code=" + code_of(40) + "&state=" + kState64, kNoCode},
        PairingCase{"state_32", "larkpin://pair?code=" + code_of(40) + "&state=" + repeat('s', 32), ""},
        PairingCase{"state_128", "larkpin://pair?code=" + code_of(40) + "&state=" + repeat('s', 128), ""},
        PairingCase{"state_31", "larkpin://pair?code=" + code_of(40) + "&state=" + repeat('s', 31), kNoState},
        PairingCase{"state_129", "larkpin://pair?code=" + code_of(40) + "&state=" + repeat('s', 129), kNoState},
        PairingCase{"state_missing", "larkpin://pair?code=" + code_of(40), kNoState},
        PairingCase{"other_host", "larkpin://connect?code=" + code_of(40) + "&state=" + kState64, kNotPairing},
        PairingCase{"opaque_path", "larkpin:pair?code=" + code_of(40) + "&state=" + kState64, kNotPairing},
        PairingCase{"other_scheme", "https://pair?code=" + code_of(40) + "&state=" + kState64, kNotPairing},
        PairingCase{"not_a_url", "no url at all", kNotAUrl},
        PairingCase{"bad_host", "larkpin://pa ir?code=x", kNotAUrl}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

json::Value parse(const std::string& text) { return json::parse_value(text).value(); }

TEST(ImportLinkHandling, SetsTargetEmitsAndShowsTheMainWindow) {
  CloudHarness h;
  // Hidden first, so that the window being visible at the end is the work of the link.
  ASSERT_TRUE(h.shell.hide("main").has_value());
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=p_1-a.b&expectedRevision=42");
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "desktop-connection-updated");
  json::Value view = parse(events[0].payload);
  EXPECT_EQ(view.find("status")->as_string(), "disconnected");
  EXPECT_EQ(view.find("targetProjectId")->as_string(), "p_1-a.b");
  // The revision has to be a JSON number, not a string of digits.
  ASSERT_TRUE(view.find("expectedRevision")->is_number());
  EXPECT_EQ(view.find("expectedRevision")->as_number().u, 42u);
  EXPECT_TRUE(h.shell.windows().at("main").visible);
  auto calls = h.shell.window_calls();
  // Guards the end() - 2 below, which needs at least two entries. Only the last two calls are
  // compared, so earlier ones do not matter, but show must come before focus.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"show main", "focus main"}));
}

TEST(ImportLinkHandling, SecondLinkReplacesTheFirstAndClearsLastError) {
  CloudHarness h;
  // An unknown link with no connection sets the status to failed and fills lastError, which gives
  // the import links something to clear.
  h.manager->handle_deep_link(*h.app, "larkpin://elsewhere");
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=a&expectedRevision=1");
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=b&expectedRevision=2");
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 3u);
  json::Value last = parse(events[2].payload);
  EXPECT_EQ(last.find("status")->as_string(), "failed");  // an import link leaves the status
  EXPECT_TRUE(last.find("lastError")->is_null());
  EXPECT_EQ(last.find("targetProjectId")->as_string(), "b");
  EXPECT_EQ(last.find("expectedRevision")->as_number().u, 2u);
}

// The raw "+" makes the second link malformed, and it is then judged as a pairing link, whose host
// does not fit; hence the message. The target of the first link stays, so a bad link does not lose
// an import already asked for.
TEST(ImportLinkHandling, MalformedImportLinkFailsAsPairingCallbackAndKeepsTarget) {
  CloudHarness h;
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=a&expectedRevision=1");
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=a&expectedRevision=+7");
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 2u);
  json::Value failed = parse(events[1].payload);
  EXPECT_EQ(failed.find("status")->as_string(), "failed");
  EXPECT_EQ(failed.find("lastError")->as_string(), kNotPairing);
  EXPECT_EQ(failed.find("targetProjectId")->as_string(), "a");
}

// The link is well formed, but begin_connection was not called, so there is no pending token for
// its state to match.
TEST(PairingLinkHandling, WithoutSignInFailsWithStateMismatch) {
  CloudHarness h;
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + code_of(40) + "&state=" + kState64);
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  json::Value failed = parse(events[0].payload);
  EXPECT_EQ(failed.find("status")->as_string(), "failed");
  EXPECT_EQ(failed.find("lastError")->as_string(), kStateMismatch);
}

// Neither a change of case nor a longer text that begins with the token may match. Both variants
// pass the length check, the longer one with 64 + 1 = 65 characters, so it is the comparison that
// refuses them.
TEST(PairingLinkHandling, StateComparisonIsExact) {
  CloudHarness h;
  ASSERT_TRUE(h.manager->begin_connection(*h.app).has_value());
  std::string url = h.shell.opened_urls()[0];
  std::string state = url.substr(url.find("state=") + 6);
  std::string upper = state;
  // toupper is undefined for negative values, and a plain char may be signed, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + code_of(40) + "&state=" + upper);
  h.manager->handle_deep_link(*h.app, "larkpin://pair?code=" + code_of(40) + "&state=" + state + "0");
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(parse(e.payload).find("lastError")->as_string(), kStateMismatch);
  // A wrong state is refused on this side, before the code is sent to the service.
  EXPECT_TRUE(h.service.requests().empty());
}

}  // namespace
}  // namespace larkpin::cloud::testing
