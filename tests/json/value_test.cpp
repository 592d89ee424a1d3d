// Looking members up in objects in value form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace larkpin::json {
namespace {

// The value of each key, or "absent".
std::vector<std::string> lookups(const Value& object, const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    // A missing key gives a null pointer, while a stored JSON null is a found member and prints as
    // "null", so the two stay apart.
    const Value* found = object.find(key);
    out.push_back(found ? to_compact_string(*found) : "absent");
  }
  return out;
}

TEST(ValueFind, FindsEachMemberOfAnObjectInValueFormAndNothingElse) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
    std::vector<std::string> found;
  };
  // The keys asked for fall before, on, between and after the members: with b, d and f present, a,
  // c, e and g must be absent. Pairs such as m and mm, or a, ab and abc, check that whole keys are
  // compared.
  const Case cases[] = {
      {"{}", {"", "a"}, {"absent", "absent"}},
      {"{\"m\":1}", {"m", "", "a", "z", "mm"}, {"1", "absent", "absent", "absent", "absent"}},
      {"{\"f\":3,\"d\":2,\"b\":1}", {"a", "b", "c", "d", "e", "f", "g"},
       {"absent", "1", "absent", "2", "absent", "3", "absent"}},
      {"{\"ab\":2,\"a\":1,\"abc\":3,\"\":0}", {"", "a", "ab", "abc", "abcd", "b"}, {"0", "1", "2", "3", "absent", "absent"}},
      {"{\"k\":1,\"j\":0,\"k\":2}", {"j", "k"}, {"0", "2"}},
  };
  for (const Case& c : cases) {
    auto object = parse_value(c.text);
    ASSERT_TRUE(object) << c.text;
    EXPECT_EQ(lookups(*object, c.keys), c.found) << c.text;
  }
}

TEST(ValueFind, FindsEachMemberOfAWideObject) {
  constexpr int kKeys = 5000;
  std::string text = "{";
  std::vector<std::string> keys;
  std::vector<std::string> expected;
  for (int k = kKeys - 1; k >= 0; --k) {
    // The numbers are not padded, so byte order differs from number order: key10 sorts before
    // key9.
    text += "\"key" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    keys.push_back("key" + std::to_string(k));
    expected.push_back(std::to_string(k));
    // Each present key is paired with a longer one that is absent, so a match on a mere prefix
    // would be caught.
    keys.push_back("key" + std::to_string(k) + "x");
    expected.push_back("absent");
  }
  text.back() = '}';
  auto object = parse_value(text);
  ASSERT_TRUE(object);
  EXPECT_EQ(lookups(*object, keys), expected);
}

}  // namespace
}  // namespace larkpin::json
