// Every stored record writes its exact bytes and reads back equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sample_records.h"

namespace larkpin::capture_records {
namespace {

using testing::sample_asset;
using testing::sample_manifest;
using testing::sample_snapshot;
using testing::sample_step;

// The directory macro is set by the build and must expand to a string literal.
std::string golden_path(const std::string& name) { return std::string(LARKPIN_TEST_DATA_DIR) + "/golden/" + name; }

// Compares with the golden file; LARKPIN_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& actual) {
  // The variable merely has to be set; its value is not looked at. Such a run compares nothing, so
  // a changed format passes until the tests run again without it.
  if (std::getenv("LARKPIN_UPDATE_GOLDEN")) {
    // Binary mode keeps newlines as they are, so the comparison stays exact to the byte. The
    // temporary stream is closed at the end of the statement.
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  // A fatal assertion leaves this helper only; the calling test goes on with its next line.
  ASSERT_TRUE(in) << "missing golden file " << name;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
}

// Covers the four record kinds in the order a session could produce them. The title mixes a tab,
// quotes and Korean text, so both escaping and multi-byte characters go through the writer and the
// reader.
std::vector<JournalRecord> sample_journal() {
  NativeCaptureManifestV1 m = sample_manifest();
  SessionStarted started{1, m.session_id, m.project_id, "탭\t와 \"따옴표\"", m.created_at, m.source, m.canvas};
  return {JournalRecord{started},
          JournalRecord{StateChanged{SessionStatus::Ready}},
          JournalRecord{AssetCommitted{sample_asset(0), 0}},
          JournalRecord{StateChanged{SessionStatus::Recording}},
          JournalRecord{AssetCommitted{sample_asset(1), 2}},
          JournalRecord{StepCommitted{sample_step()}},
          JournalRecord{StateChanged{SessionStatus::Completed}}};
}

TEST(GoldenForms, ManifestFile) {
  std::string text = manifest_file_text(sample_manifest());
  expect_golden("manifest-v1.json", text);
  ASSERT_EQ(text.back(), '\n');
  // Together with the check above this asks for exactly one newline at the end.
  EXPECT_NE(text[text.size() - 2], '\n');
}

TEST(GoldenForms, JournalOfEveryRecordKind) {
  std::string text;
  for (const JournalRecord& record : sample_journal()) text += journal_line(record);
  expect_golden("journal.jsonl", text);
  // Literal texts such as this one still guard the format when the golden files are rewritten.
  EXPECT_EQ(journal_line(JournalRecord{StateChanged{SessionStatus::Recording}}),
            "{\"type\":\"state-changed\",\"status\":\"recording\"}\n");
}

TEST(GoldenForms, ClipIndexFile) {
  // The first number is the end and the fifth the start: this clip runs from 1250 to 1800 ms.
  ClipIndex clips{{1800, "clip-0000-click.mp4", 0, NativeStepType::Click, 1250, 2},
                  {9000, "clip-0001-input.mp4", 1, NativeStepType::Input, 4000, 1}};
  expect_golden("clips.json", clip_index_file_text(clips));
  // The file form ends in a newline even when the list is empty; the compact form below has none.
  EXPECT_EQ(clip_index_file_text({}), "[]\n");
  EXPECT_EQ(clip_index_compact_text(clips),
            "[{\"endMs\":1800,\"fileName\":\"clip-0000-click.mp4\",\"index\":0,\"kind\":\"click\",\"startMs\":1250,"
            "\"stepCount\":2},{\"endMs\":9000,\"fileName\":\"clip-0001-input.mp4\",\"index\":1,\"kind\":\"input\","
            "\"startMs\":4000,\"stepCount\":1}]");
}

TEST(GoldenForms, SessionSnapshotAndRecoveryRecords) {
  EXPECT_EQ(snapshot_text(sample_snapshot()),
            "{\"sessionId\":\"0b1f6c2e-4d5a-4c3b-9e8f-1a2b3c4d5e6f\",\"status\":\"failed\",\"targetKind\":\"window\","
            "\"canvas\":{\"width\":1920,\"height\":804},\"assetCount\":2,\"stepCount\":1,\"lastStepType\":\"click\","
            "\"automaticSteps\":true,\"accessibilityGranted\":true,\"directory\":\"C:\\\\captures\\\\0b1f6c2e\","
            "\"lastAssetPath\":\"C:\\\\captures\\\\0b1f6c2e\\\\assets\\\\asset-native-0001.png\","
            "\"lastError\":{\"code\":\"target_closed\",\"message\":\"selected target is closed\","
            "\"recovery\":\"choose_again\"}}");
  // Two fields are set and the rest keep their defaults, which pins those defaults too: status
  // ready, target window, zero counts. Absent values are written as null, not left out.
  SessionSnapshot fresh;
  fresh.session_id = "s";
  fresh.directory = "/d";
  EXPECT_EQ(snapshot_text(fresh),
            "{\"sessionId\":\"s\",\"status\":\"ready\",\"targetKind\":\"window\",\"canvas\":{\"width\":0,\"height\":0},"
            "\"assetCount\":0,\"stepCount\":0,\"lastStepType\":null,\"automaticSteps\":false,"
            "\"accessibilityGranted\":false,\"directory\":\"/d\",\"lastAssetPath\":null,\"lastError\":null}");

  RecoverableSession session{"0b1f6c2e", SessionStatus::Recording, 3, 2, "/captures/0b1f6c2e", false, true};
  expect_golden("recovered-partial.json", recovered_partial_text(session));
  // Unlike the clip index file, this list has no newline after it.
  EXPECT_EQ(recoverable_sessions_text({}), "[]");
  EXPECT_EQ(recoverable_sessions_text({session}),
            "[{\"sessionId\":\"0b1f6c2e\",\"status\":\"recording\",\"assetCount\":3,\"stepCount\":2,"
            "\"directory\":\"/captures/0b1f6c2e\",\"corrupt\":false,\"olderThan30Days\":true}]");
}

TEST(GoldenForms, ValueFormListsKeysInByteOrder) {
  // Going through a generic value sorts the keys, so assets comes first and title last. The direct
  // writers keep an order of their own, as the trigger text that begins with occurredAtMs shows.
  std::string text = json::to_compact_string(to_value(sample_manifest()));
  EXPECT_EQ(text.rfind("{\"assets\":", 0), 0u);
  EXPECT_NE(text.find("\"steps\":[{\"afterAssetId\""), std::string::npos);
  EXPECT_TRUE(text.ends_with(",\"title\":\"Larkpin Desktop Capture\"}")) << text;
}

TEST(GoldenForms, OptionalFieldsAreWrittenAsNull) {
  NativeStep step = sample_step();
  step.trigger.selector.reset();
  step.trigger.accessible_name.reset();
  step.trigger.interaction_context.reset();
  step.trigger.role.reset();
  step.trigger.rect.reset();
  // A whole number in a floating-point field keeps its fraction, 0.0 and not 0. JSON has no NaN,
  // so y becomes null just like an unset option.
  step.trigger.x = 0.0;
  step.trigger.y = std::nan("");
  EXPECT_EQ(json::compact_text([&](json::Writer& w) { return write_json(w, step.trigger); }),
            "{\"occurredAtMs\":1250,\"x\":0.0,\"y\":null,\"normalizedX\":0.5002604166666667,\"normalizedY\":0.5,"
            "\"label\":\"Click\",\"selector\":null,\"accessibleName\":null,\"interactionContext\":null,\"role\":null,"
            "\"rect\":null,\"url\":null}");
  NativeCaptureMetadata metadata = sample_asset(0).capture;
  metadata.rotation_degrees.reset();
  EXPECT_NE(json::compact_text([&](json::Writer& w) { return write_json(w, metadata); }).find("\"rotationDegrees\":null"),
            std::string::npos);
}

TEST(GoldenForms, LargeCountersAndIdsKeepAllDigits) {
  // Four digits are a minimum width, as in asset-native-0001, and not a limit: a fifth digit is
  // kept.
  EXPECT_EQ(asset_id(10000), "asset-native-10000");
  NativeTrigger trigger;
  // This is the largest 64-bit unsigned value. Passing it through a double would round it to
  // 18446744073709551616.
  trigger.occurred_at_ms = 18446744073709551615ULL;
  EXPECT_EQ(json::compact_text([&](json::Writer& w) { return write_json(w, trigger); }).rfind("{\"occurredAtMs\":18446744073709551615,", 0), 0u);
}

TEST(GoldenForms, RecordsReadBackEqual) {
  NativeCaptureManifestV1 manifest = sample_manifest();
  // The manifest is read in two steps, text to generic value and then value to record, so a
  // failure shows which half broke.
  auto parsed = json::parse_value(manifest_file_text(manifest));
  ASSERT_TRUE(parsed);
  auto back = json::from_value<NativeCaptureManifestV1>(*parsed);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, manifest);

  for (const JournalRecord& record : sample_journal()) {
    std::string line = journal_line(record);
    // The line reader takes a record without its newline, while journal_line adds one.
    line.pop_back();
    auto read = JournalRecord::from_line(line);
    ASSERT_TRUE(read) << line << ": " << read.error().to_string();
    EXPECT_EQ(*read, record) << line;
  }

  ClipIndex clips{{1800, "clip-0000-click.mp4", 0, NativeStepType::Click, 1250, 2}};
  auto clips_back = read_clip_index_text(clip_index_file_text(clips));
  ASSERT_TRUE(clips_back);
  EXPECT_EQ(*clips_back, clips);
}

TEST(GoldenForms, EveryEnumerationWritesItsWord) {
  // The second argument serves only to name the enumeration's type. Casting 0, 1, 2 and so on ties
  // each word to its numeric position, so reordering the enumerators fails here. A value added at
  // the end is covered once the count passed in is raised.
  auto all = [](auto count, auto e) {
    using E = decltype(e);
    std::vector<std::string> out;
    for (std::size_t k = 0; k < count; ++k) {
      out.push_back(json::compact_text([&](json::Writer& w) { return write_json(w, static_cast<E>(k)); }));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(all(4u, TargetKind{}), (V{"\"window\"", "\"display\"", "\"emulator\"", "\"mirrored-device\""}));
  EXPECT_EQ(all(4u, NativeProducer{}),
            (V{"\"macos.screencapturekit\"", "\"windows.gdi\"", "\"android.adb\"", "\"ios.simctl\""}));
  EXPECT_EQ(all(5u, NativeStepType{}), (V{"\"click\"", "\"input\"", "\"scroll\"", "\"navigation\"", "\"manual\""}));
  EXPECT_EQ(all(4u, Platform{}), (V{"\"macos\"", "\"windows\"", "\"ios\"", "\"android\""}));
  EXPECT_EQ(all(6u, SessionStatus{}),
            (V{"\"ready\"", "\"recording\"", "\"paused\"", "\"finalizing\"", "\"completed\"", "\"failed\""}));
  // The generic value form must give the same word as the direct writer.
  EXPECT_EQ(to_value(NativeStepType::Manual), json::Value("manual"));
}

TEST(GoldenForms, EveryCaptureErrorWordIsTheWebInterfaces) {
  // Asks word_of directly, so the expected words carry no JSON quotes. The same rule of position
  // applies: the tenth word, disk_full, belongs to the enumerator with value 9.
  auto words = [](auto count, auto e) {
    std::vector<std::string_view> out;
    for (std::size_t k = 0; k < count; ++k) out.push_back(word_of(static_cast<decltype(e)>(k)));
    return out;
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(words(11u, CaptureErrorCode{}),
            (V{"unsupported_platform", "unsupported_system_version", "permission_denied", "picker_cancelled",
               "invalid_target", "target_closed", "capture_failed", "file_write_failed", "invalid_state", "disk_full",
               "input_monitoring_unavailable"}));
  EXPECT_EQ(words(6u, Recovery{}), (V{"none", "open_settings", "retry", "choose_again", "free_space", "manual_mode"}));
}

}  // namespace
}  // namespace larkpin::capture_records
