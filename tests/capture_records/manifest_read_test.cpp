// Reading a stored manifest: first one JSON value (sorted keys), then the typed record.
#include <gtest/gtest.h>

#include <functional>

#include "json/value_form_text.h"
#include "sample_records.h"

namespace larkpin::capture_records {
namespace {

// The sample manifest as a value tree, changed by edit before it is read.
// Read from its value form's text as well, the record and the refusal must
// be the tree's.
std::string read_edited(const std::function<void(json::Value&)>& edit) {
  // The text form is made from value before value is moved into from_value, so both readers see
  // the same edited tree. Edits start from a fresh sample on each call and cannot affect one
  // another.
  json::Value value = to_value(testing::sample_manifest());
  edit(value);
  auto value_form = json::value_form_text(json::to_compact_string(value));
  EXPECT_TRUE(value_form);
  auto from_text = json::from_value_form_text<NativeCaptureManifestV1>(value_form.value_or(""));
  auto read = json::from_value<NativeCaptureManifestV1>(std::move(value));
  EXPECT_EQ(from_text ? "ok" : from_text.error().to_string(), read ? "ok" : read.error().to_string());
  if (read && from_text) {
    EXPECT_EQ(*from_text, *read);
  }
  return read ? "ok" : read.error().to_string();
}

// Searches from the front instead of relying on sorted keys, so it still works on an object whose
// members were reversed. A missing key is added as null and the second search then finds it, which
// lets a test assign to a key the sample lacks. The reference points into the object, so use it
// before that object gains or loses members.
json::Value& member(json::Value& object, std::string_view key) {
  for (auto& m : object.as_object()) {
    if (m.first == key) return m.second;
  }
  object.insert_sorted(std::string(key), json::Value());
  return member(object, key);
}

// Removes the key together with its value, unlike assigning null; an absent key leaves the object
// as it was.
void erase(json::Value& object, std::string_view key) {
  auto& members = object.as_object();
  std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
}

// text must be valid JSON, because the result is dereferenced without a check. Going through the
// parser keeps the kind of number as written: 1920 is an integer and 1920.0 a float, a difference
// the tests depend on.
json::Value parsed(std::string_view text) { return *json::parse_value(text); }

TEST(ManifestRead, IntegerFieldsRefuseFloatsNegativesAndOtherKinds) {
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "protocolVersion") = parsed("2"); }), "ok");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "protocolVersion") = parsed("65536"); }),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "protocolVersion") = parsed("\"1\""); }),
            "invalid type: string \"1\", expected u16");
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(v, "canvas"), "width") = parsed("1920.0"); }),
            "invalid type: floating point `1920.0`, expected u32");
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(v, "canvas"), "width") = parsed("-5"); }),
            "invalid value: integer `-5`, expected u32");
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(v, "canvas"), "width") = parsed("1e21"); }),
            "invalid type: floating point `1e+21`, expected u32");
}

// The elements are read in field order before the length is judged: [1920.5, 1080, 0, 5] has one
// element too many, yet the float is what gets reported. A frame rate of 0 passes, since the
// reader checks the type and not whether the value makes sense.
TEST(ManifestRead, ArrayFormsCountTheirElements) {
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "canvas") = parsed("[1920, 1080, 0]"); }), "ok");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "canvas") = parsed("[1920, 1080]"); }),
            "invalid length 2, expected struct NativeCanvas with 3 elements");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "canvas") = parsed("[1920, 1080, 0, 5]"); }),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "canvas") = parsed("[1920.5, 1080, 0, 5]"); }),
            "invalid type: floating point `1920.5`, expected u32");
}

TEST(ManifestRead, KeyOrderAndArrayFormsGiveTheSameRecord) {
  NativeCaptureManifestV1 expected = testing::sample_manifest();
  json::Value value = to_value(expected);
  std::reverse(value.as_object().begin(), value.as_object().end());  // order no longer matters once parsed
  // Within a source array the kind comes first, followed by the fields of that kind in order.
  member(value, "source") = parsed("[\"desktop\", \"windows\", \"window\"]");
  json::Value& asset = member(value, "assets").as_array()[0];
  // The six elements follow the field order of the capture record: target kind, bounds, pixel
  // size, scale, transform, rotation. The bounds and the scale are written as integers and must
  // still equal the sample's floats. 0.5581395348837209 is 1920 / 3440 to full double precision; a
  // shortened number would make the comparison fail.
  member(asset, "capture") = json::Value(json::Array{
      json::Value("window"), parsed("[-8, 0, 3440, 1440]"), parsed("[3440, 1440]"), parsed("1"),
      parsed("[1920, 804, 0.5581395348837209, 0, 0]"), parsed("0")});
  auto read = json::from_value<NativeCaptureManifestV1>(json::parse_value(json::to_compact_string(value)).value());
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, expected);
  auto from_text = json::from_value_form_text<NativeCaptureManifestV1>(
      json::value_form_text(json::to_compact_string(value)).value());
  ASSERT_TRUE(from_text) << from_text.error().to_string();
  EXPECT_EQ(*from_text, expected);
}

// Whether an unknown key is refused depends on the record. The asset and the trigger's rect refuse
// it and list the keys they know, while three records inside the capture ignore it.
TEST(ManifestRead, OpenAndClosedRecords) {
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(v, "assets").as_array()[0], "note") = json::Value(1); }),
            "unknown field `note`, expected one of `id`, `sequence`, `filePath`, `fileName`, `mimeType`, `width`, "
            "`height`, `sha256`, `capturedAt`, `producer`, `capture`");
  for (const char* open : {"transform", "sourceBoundsPoints", "sourcePixelSize"}) {
    EXPECT_EQ(read_edited([&](json::Value& v) {
                member(member(member(v, "assets").as_array()[0], "capture"), open).insert_sorted("note", json::Value(1));
              }),
              "ok")
        << open;
  }
  EXPECT_EQ(read_edited([](json::Value& v) {
              member(member(member(v, "steps").as_array()[0], "trigger"), "rect").insert_sorted("note", json::Value(1));
            }),
            "unknown field `note`, expected one of `x`, `y`, `width`, `height`");
}

// A missing optional field and one set to null both read. A rotation of 45 passes too, so the
// reader does not limit it to quarter turns. The trigger's x is required, and there null is a type
// fault.
TEST(ManifestRead, OptionalFieldsMayBeNullOrAbsent) {
  auto capture = [](json::Value& v) -> json::Value& { return member(member(v, "assets").as_array()[0], "capture"); };
  EXPECT_EQ(read_edited([&](json::Value& v) { member(capture(v), "rotationDegrees") = json::Value(); }), "ok");
  EXPECT_EQ(read_edited([&](json::Value& v) { erase(capture(v), "rotationDegrees"); }), "ok");
  EXPECT_EQ(read_edited([&](json::Value& v) { member(capture(v), "rotationDegrees") = parsed("45"); }), "ok");
  EXPECT_EQ(read_edited([&](json::Value& v) {
              json::Value& trigger = member(member(v, "steps").as_array()[0], "trigger");
              // These six keys go at once, which shows that a trigger can be read without any of
              // them.
              for (const char* key : {"selector", "accessibleName", "interactionContext", "role", "rect", "url"}) erase(trigger, key);
            }),
            "ok");
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(member(v, "steps").as_array()[0], "trigger"), "x") = json::Value(); }),
            "invalid type: null, expected f64");
}

// The conversion goes one way: -3 is accepted for a float field and becomes -3.0, but a float is
// refused for an integer field even when it is whole.
TEST(ManifestRead, IntegersReadAsFloatsWhereANumberIsExpected) {
  json::Value value = to_value(testing::sample_manifest());
  member(member(member(member(value, "assets").as_array()[0], "capture"), "transform"), "offsetX") = parsed("-3");
  auto read = json::from_value<NativeCaptureManifestV1>(value);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->assets[0].capture.transform.offset_x, -3.0);
}

// Words are matched exactly, without trimming spaces or folding case, and a number is not taken as
// an index into the list. The object form needs one key with null as its value. {} and two keys
// share a message, because both break the single-key rule.
TEST(ManifestRead, WordsAcceptAStringOrASingleKeyObjectWithNull) {
  auto step_type = [](const char* text) {
    return read_edited([&](json::Value& v) { member(member(v, "steps").as_array()[0], "stepType") = parsed(text); });
  };
  EXPECT_EQ(step_type("\"click\""), "ok");
  EXPECT_EQ(step_type("{\"click\": null}"), "ok");
  EXPECT_EQ(step_type("{\"click\": 1}"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(step_type("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(step_type("{\"click\": null, \"input\": null}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(step_type("0"), "invalid type: integer `0`, expected string or map");
  EXPECT_EQ(step_type("true"), "invalid type: boolean `true`, expected string or map");
  EXPECT_EQ(step_type("\"Click\""),
            "unknown variant `Click`, expected one of `click`, `input`, `scroll`, `navigation`, `manual`");
  EXPECT_EQ(step_type("\" click\""),
            "unknown variant ` click`, expected one of `click`, `input`, `scroll`, `navigation`, `manual`");
  EXPECT_EQ(read_edited([](json::Value& v) { member(member(v, "assets").as_array()[0], "producer") = parsed("\"windows_gdi\""); }),
            "unknown variant `windows_gdi`, expected one of `macos.screencapturekit`, `windows.gdi`, `android.adb`, `ios.simctl`");
}

// The kind may come last, since it is looked up before the other fields are read. A numeric kind
// is refused here with "expected variant identifier", while the journal reader says "expected
// string or map" for the same fault, so the two expectations must not be merged.
TEST(ManifestRead, SourceIsTaggedByItsKind) {
  auto source = [](const char* text) { return read_edited([&](json::Value& v) { member(v, "source") = parsed(text); }); };
  EXPECT_EQ(source("{\"platform\": \"windows\", \"targetKind\": \"window\", \"kind\": \"desktop\"}"), "ok");
  EXPECT_EQ(source("[\"desktop\", \"windows\", \"window\"]"), "ok");
  EXPECT_EQ(source("{\"platform\": \"windows\", \"targetKind\": \"window\"}"), "missing field `kind`");
  EXPECT_EQ(source("{\"kind\": 0, \"platform\": \"windows\", \"targetKind\": \"window\"}"),
            "invalid type: integer `0`, expected variant identifier");
  EXPECT_EQ(source("{\"kind\": \"emulator\", \"platform\": \"android\", \"targetKind\": \"emulator\"}"),
            "unknown field `targetKind`, expected `platform`");
  EXPECT_EQ(source("{\"kind\": \"phone\", \"platform\": \"android\"}"),
            "unknown variant `phone`, expected one of `desktop`, `emulator`, `mirrored-device`");
  EXPECT_EQ(source("{\"kind\": \"desktop\", \"platform\": \"linux\", \"targetKind\": \"window\"}"),
            "unknown variant `linux`, expected one of `macos`, `windows`, `ios`, `android`");
  EXPECT_EQ(source("\"desktop\""), "invalid type: string \"desktop\", expected internally tagged enum NativeSource");
  EXPECT_EQ(source("[]"), "missing field `kind`");
}

// Faults in present fields surface in key order: assets sorts before title, so the bad id 2 is
// reported and the bad title 1 is not. Missing fields follow record order instead, which is why
// title is named although canvas sorts before it. Two empty lists make a valid manifest.
TEST(ManifestRead, ListsAndTheFirstFaultInKeyOrder) {
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "steps") = json::Value::empty_array(); member(v, "assets") = json::Value::empty_array(); }), "ok");
  EXPECT_EQ(read_edited([](json::Value& v) { member(v, "assets") = json::Value::empty_object(); }),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(read_edited([](json::Value& v) { erase(v, "title"); erase(v, "canvas"); }), "missing field `title`");
  EXPECT_EQ(read_edited([](json::Value& v) {
              member(v, "title") = json::Value(1);
              member(member(v, "assets").as_array()[0], "id") = json::Value(2);
            }),
            "invalid type: integer `2`, expected a string");
}

TEST(ManifestRead, TheWholeDocumentMustBeAnObjectOrArray) {
  EXPECT_EQ(json::from_value<NativeCaptureManifestV1>(json::Value()).error().to_string(),
            "invalid type: null, expected struct NativeCaptureManifestV1");
  // The comparison yields true, so the value holds a boolean and not the number 7.5.
  EXPECT_EQ(json::from_value<NativeCaptureManifestV1>(json::Value(7.5 > 0)).error().to_string(),
            "invalid type: boolean `true`, expected struct NativeCaptureManifestV1");
}

TEST(ManifestRead, ACutOffFileFailsInTheParse) {
  std::string text = manifest_file_text(testing::sample_manifest());
  // The searched text is 10 characters long, so adding 16 keeps 6 more after the bracket: a
  // newline, four spaces and the step's opening brace. The cut therefore falls inside an object.
  // Other indentation in manifest_file_text would need another offset.
  std::size_t cut = text.find("\"steps\": [") + 16;
  auto parsed_value = json::parse_value(text.substr(0, cut));
  ASSERT_FALSE(parsed_value);
  EXPECT_EQ(parsed_value.error().message, "EOF while parsing an object");
  // Adding 10 stops right after the bracket, so the list is the innermost open value and the
  // message changes.
  auto cut_in_list = json::parse_value(text.substr(0, text.find("\"steps\": [") + 10));
  ASSERT_FALSE(cut_in_list);
  // message holds the wording alone; the position is kept apart from it and is tested separately.
  EXPECT_EQ(cut_in_list.error().message, "EOF while parsing a list");
  EXPECT_TRUE(cut_in_list.error().has_position());
}

}  // namespace
}  // namespace larkpin::capture_records
