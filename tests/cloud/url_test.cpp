// The URL subset against the table that Node's URL parser wrote
// (make_url_table.mjs, committed with its output url_cases.json).

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cloud/url.h"
#include "json/de.h"

namespace larkpin::cloud {
namespace {

// One row of the table. The input is copied out for parsing and for failure messages; expected
// keeps the whole row, so the test can look up each URL part by its key.
struct UrlCase {
  std::string input;
  json::Value expected;
};

std::vector<UrlCase> load_cases() {
  std::ifstream in(std::string(LARKPIN_TEST_DATA_DIR) + "/url_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  auto table = json::parse_value(text.str());
  std::vector<UrlCase> cases;
  // A table that cannot be opened or parsed yields no cases instead of a crash while the suite is
  // being set up; TableIsPresent then fails, because 0 is below 50.
  if (!table) return cases;
  for (const json::Value& c : table->find("cases")->as_array()) cases.push_back({c.find("input")->as_string(), c});
  return cases;
}

std::string text_of(const json::Value& c, const char* key) { return c.find(key)->as_string(); }

class NodeUrlTable : public testing::TestWithParam<UrlCase> {};

TEST_P(NodeUrlTable, ParsesAsNodeDoes) {
  const UrlCase& c = GetParam();
  auto url = parse_url(c.input);
  ASSERT_EQ(url.has_value(), c.expected.find("ok")->as_bool()) << c.input;
  // Both sides refused the input here, as the assertion above has already compared the verdicts,
  // so there are no parts to compare.
  if (!url) return;
  // Node's protocol includes the colon and the parsed scheme does not: "https" is compared as
  // "https:".
  EXPECT_EQ(url->scheme + ":", text_of(c.expected, "protocol"));
  EXPECT_EQ(url->username, text_of(c.expected, "username"));
  EXPECT_EQ(url->password, text_of(c.expected, "password"));
  // Node writes an absent host or port as an empty string, so the optionals are flattened to ""
  // before comparing.
  EXPECT_EQ(url->host.value_or(""), text_of(c.expected, "hostname"));
  EXPECT_EQ(url->port ? std::to_string(*url->port) : "", text_of(c.expected, "port"));
  EXPECT_EQ(url->pathname, text_of(c.expected, "pathname"));
  EXPECT_EQ(url->search(), text_of(c.expected, "search"));
  EXPECT_EQ(url->hash(), text_of(c.expected, "hash"));
  // Pairs are kept as a list in query order, so repeated names count and must match one by one.
  QueryPairs expected_pairs;
  for (const json::Value& pair : c.expected.find("params")->as_array()) {
    expected_pairs.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_string());
  }
  // The URL API reads its search parameters from the serialized query.
  std::string search = url->search();
  // The parser takes the query without its question mark: "?a=b" is passed as "a=b", and an empty
  // search stays empty because substr(1) would throw on it.
  EXPECT_EQ(parse_form_query(search.empty() ? search : search.substr(1)), expected_pairs);
}

// Test names may hold only letters, digits and underscores, which rules out using the URL itself.
std::string case_name(const testing::TestParamInfo<UrlCase>& info) { return "case_" + std::to_string(info.index); }

INSTANTIATE_TEST_SUITE_P(Table, NodeUrlTable, testing::ValuesIn(load_cases()), case_name);

TEST(NodeUrlTable, TableIsPresent) { EXPECT_GE(load_cases().size(), 50u); }

TEST(FormQuery, FirstValueOfANameWins) {
  QueryPairs pairs = parse_form_query("code=a&code=b&state=s");
  EXPECT_EQ(first_query_value(pairs, "code"), "a");
  EXPECT_EQ(first_query_value(pairs, "state"), "s");
  EXPECT_EQ(first_query_value(pairs, "missing"), std::nullopt);
}

}  // namespace
}  // namespace larkpin::cloud
