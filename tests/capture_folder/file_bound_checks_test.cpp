/*
 * Checks the size limits on a capture's journal and manifest. One suite decides which journal
 * lines are refused as too large, another compares a manifest size counted entry by entry with the
 * text really written, and the last test drives a sink that stops at a byte limit. A refusal by
 * the journal check or the sink reads as the system's own "File too large" error.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "capture_folder/file_bound_checks.h"
#include "capture_folder/sample_capture.h"
#include "capture_records/file_bounds.h"
#include "json/de.h"

namespace larkpin::capture_folder {
namespace {

using namespace capture_records;
// Space at the end of the journal that only closing records may use. Bounds below are written as a
// number plus kRoom, so that number is where ordinary lines must end.
constexpr std::uint64_t kRoom = kJournalClosingRoomBytes;

struct LineCase {
  const char* what;
  JournalRecord record;
  // Size of the journal before the line is added; line_bytes is the length of the line itself.
  std::uint64_t journal_bytes;
  std::uint64_t line_bytes;
  std::uint64_t bound_bytes;
  bool fits;
};

class JournalLineRefusal : public ::testing::TestWithParam<LineCase> {};

TEST_P(JournalLineRefusal, RefusesALineThatTakesTheJournalPastItsRoom) {
  const LineCase& c = GetParam();
  auto refused = journal_line_refusal(c.record, c.journal_bytes, c.line_bytes, c.bound_bytes);
  if (c.fits) {
    EXPECT_EQ(refused, std::nullopt) << c.what;
  } else {
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->os_code, EFBIG);
    EXPECT_EQ(refused->message, "File too large (os error 27)");
  }
}

// The record only tells the check what kind of line it is. Its real length plays no part, because
// the sizes come from the case.
JournalRecord asset() { return testing::asset_committed_record(0); }
JournalRecord state(SessionStatus status) { return testing::state_changed_record(status); }

// With a bound of 1100 + kRoom an asset may end at 1100: 1000 + 100 fits and 1001 + 100 does not.
// Started, paused and recording lines stop there too, while failed, finalizing and completed may
// go on to the bound itself, as 1050 + kRoom + 50 does. The last two cases guard the unsigned
// arithmetic: kRoom - 1 less the room would wrap to a huge limit, and UINT64_MAX plus the room to
// a tiny sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalLineRefusal,
    ::testing::Values(
        LineCase{"an asset ending at the room", asset(), 1000, 100, 1100 + kRoom, true},
        LineCase{"an asset one byte past the room", asset(), 1001, 100, 1100 + kRoom, false},
        LineCase{"the started record past the room", testing::session_started_record(), 0, 300, 299 + kRoom, false},
        LineCase{"a pause past the room", state(SessionStatus::Paused), 1100, 50, 1100 + kRoom, false},
        LineCase{"a resume past the room", state(SessionStatus::Recording), 1100, 50, 1100 + kRoom, false},
        LineCase{"failed in the room", state(SessionStatus::Failed), 1100, 50, 1100 + kRoom, true},
        LineCase{"finalizing in the room", state(SessionStatus::Finalizing), 1100 + kRoom - 100, 50, 1100 + kRoom, true},
        LineCase{"completed ending at the bound", state(SessionStatus::Completed), 1050 + kRoom, 50, 1100 + kRoom, true},
        LineCase{"completed one byte past the bound", state(SessionStatus::Completed), 1051 + kRoom, 50, 1100 + kRoom, false},
        LineCase{"a journal already past the bound", state(SessionStatus::Completed), 2000 + kRoom, 1, 1100 + kRoom, false},
        LineCase{"a bound smaller than the room", asset(), 0, 1, kRoom - 1, false},
        LineCase{"a line longer than any journal", asset(), 0, UINT64_MAX, UINT64_MAX, false}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name. The cast is
      // needed because isalnum is undefined for a negative char.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// A step whose page context nests deep, where the pretty form's indentation
// makes the manifest many times longer than the journal line.
NativeStep nested_step(std::uint32_t index, std::size_t depth) {
  NativeStep step;
  // The id has four digits only while the index is below 10.
  step.id = "step-000" + std::to_string(index);
  step.index = index;
  step.before_asset_id = asset_id(index);
  step.after_asset_id = asset_id(index + 1);
  step.trigger.label = "Click \"저장\"\n";
  // A depth of 0 gives "[]" and a depth of 2 gives "[[[]]]", so the context is an array even
  // without nesting.
  const std::string nesting = std::string(depth + 1, '[') + std::string(depth + 1, ']');
  step.trigger.interaction_context = json::parse_value("{\"page\":" + nesting + ",\"b\":[1,{}]}").value();
  return step;
}

struct ManifestCase {
  std::size_t assets;
  std::size_t steps;
  std::size_t nesting;
};

class ManifestEntryBytes : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestEntryBytes, TheHeadAndEntriesBoundTheManifestWithinTwoBytesAnEntry) {
  const ManifestCase& c = GetParam();
  NativeCaptureManifestV1 manifest = testing::sample_manifest(c.assets);
  std::uint64_t counted = manifest_bytes_without_entries(manifest);
  for (const NativeAsset& asset : manifest.assets) counted += manifest_entry_bytes(asset);
  for (std::size_t i = 0; i < c.steps; ++i) {
    manifest.steps.push_back(nested_step(static_cast<std::uint32_t>(i), c.nesting));
    counted += manifest_entry_bytes(manifest.steps.back());
  }
  const std::uint64_t actual = manifest_file_text(manifest).size();
  // Counting too little would let a manifest grow past its bound unnoticed, so the count may only
  // err upwards. The slack is two bytes an entry: 10 for two assets and three steps, and none for
  // the empty manifest, whose count must be exact.
  EXPECT_GE(counted, actual);
  EXPECT_LE(counted, actual + 2 * (c.assets + c.steps));
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestEntryBytes,
                         ::testing::Values(ManifestCase{0, 0, 0}, ManifestCase{1, 0, 0}, ManifestCase{3, 0, 0},
                                           ManifestCase{1, 1, 0}, ManifestCase{2, 3, 1}, ManifestCase{4, 2, 100}));

// Each deeper level adds a fixed few bytes to the journal line but an ever longer indentation to
// the manifest, so the size of a line is no measure of the step's share in the manifest.
TEST(ManifestEntryBytes, ADeeplyNestedStepTakesFarMoreOfTheManifestThanOfTheJournal) {
  const NativeStep step = nested_step(0, 100);
  const std::uint64_t line = journal_line(JournalRecord{StepCommitted{step}}).size();
  EXPECT_GT(manifest_entry_bytes(step), 20 * line);
}

// Takes all it is given, so its text shows exactly which bytes the bounded sink let through.
class CollectingSink final : public json::Sink {
 public:
  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return bytes.size();
  }
  std::string text;
};

TEST(BoundedSink, PassesWritesUpToTheBoundAndRefusesTheWriteThatPassesItWhole) {
  CollectingSink inner;
  BoundedSink sink(inner, 10);
  ASSERT_TRUE(sink.write_all("12345"));
  ASSERT_TRUE(sink.write_all("6789"));
  // Nine bytes have passed, and these two would make 11. Neither is passed on and the count stays
  // at 9, so the single byte after it still fits and reaches the bound of 10 exactly.
  auto refused = sink.write_all("ab");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "File too large (os error 27)");
  EXPECT_EQ(inner.text, "123456789");
  ASSERT_TRUE(sink.write_all("a"));
  EXPECT_FALSE(sink.write_all("b"));
  EXPECT_EQ(inner.text, "123456789a");
}

}  // namespace
}  // namespace larkpin::capture_folder
