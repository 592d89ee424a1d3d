// The line protocol of the accessibility probe: every field survives the
// trip, absent ones included, and malformed lines are refused.

#include "platform/linux/desktop/atspi_protocol.h"

#include <gtest/gtest.h>

namespace larkpin::platform::linux_desktop::atspi_protocol {
namespace {

// Compares field by field, so a field added to AccessibleElementFacts has to be added here too, or
// the round trip would pass while losing it.
bool same_facts(const AccessibleElementFacts& a, const AccessibleElementFacts& b) {
  return a.name == b.name && a.control_type == b.control_type && a.automation_id == b.automation_id &&
         a.bounding_rectangle == b.bounding_rectangle && a.is_password == b.is_password &&
         a.process_id == b.process_id;
}

TEST(AtspiProtocol, AnswersRoundTrip) {
  AccessibleElementFacts full;
  // The name holds the characters the line format uses itself, namely space, percent, equals and
  // dash, along with a tab, a newline and text beyond ASCII.
  full.name = "Log in % = - 비밀번호\t\n";
  full.control_type = 50000;
  full.automation_id = "";
  full.bounding_rectangle = ScreenRect{-5, 10, 300, 44};
  full.is_password = true;
  full.process_id = 4242;
  AccessibleElementFacts empty;
  for (const auto& facts : {full, empty}) {
    const std::string line = encode_answer(facts);
    // An answer is one line, so a newline in a name must not appear raw.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // There are two layers: the outer is empty for a malformed line, the inner for a valid "none".
    const auto decoded = decode_answer(line);
    ASSERT_TRUE(decoded && *decoded) << line;
    EXPECT_TRUE(same_facts(**decoded, facts)) << line;
  }
  EXPECT_EQ(encode_answer(std::nullopt), "none");
  const auto none = decode_answer("none");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(AtspiProtocol, RequestsRoundTrip) {
  // All numbers differ, so swapped fields would show.
  const Request point{Request::Kind::Point, -3, 1079, 77};
  const auto decoded = decode_request(encode_request(point));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->kind, Request::Kind::Point);
  EXPECT_EQ(decoded->x, -3);
  EXPECT_EQ(decoded->y, 1079);
  EXPECT_EQ(decoded->pid, 77u);
  EXPECT_EQ(decode_request("focus 12")->pid, 12u);
}

TEST(AtspiProtocol, MalformedLinesAreRefused) {
  // An element has six fields, each a dash or an equals sign with a value. The rows break this
  // with an empty last field, a cut-off percent escape, a bare x, three rectangle numbers instead
  // of four, and a password flag of 2.
  for (const char* bad : {"", "ready", "element", "element - - - - - ", "element =%4 - - - - -", "element - x - - - -",
                          "element - - - =1,2,3 - -", "element - - - - =2 -"}) {
    EXPECT_FALSE(decode_answer(bad)) << bad;
  }
  // A point takes exactly three numbers and focus one, so both too few and too many are refused.
  for (const char* bad : {"", "focus", "focus x", "point 1 2", "point 1 2 3 4", "look 1"}) {
    EXPECT_FALSE(decode_request(bad)) << bad;
  }
}

}  // namespace
}  // namespace larkpin::platform::linux_desktop::atspi_protocol
