// The check of an upload plan against its capture folder, on small fixture
// folders: each case changes a good capture or its plan in one way.

#include <gtest/gtest.h>

#include <functional>

#include "capture_fixture.h"
#include "cloud/still_validation.h"
#include "cloud/upload_commands.h"
#include "json/de.h"
#include "support/padded_manifest.h"
#include "support/peak_memory.h"

namespace larkpin::cloud::testing {
namespace {

using Change = std::function<void(CaptureFixture&, json::Value&)>;

// The change runs when the capture is already on disk and the plan is already built from it, and
// gets both by reference. A case that alters the manifest record must therefore write it out
// itself, and must repeat the change in the plan if the two are to agree.
struct ValidationCase {
  const char* name;
  Change change;
  std::string code;  // empty: passes
  // Left empty, the message goes unchecked and the code alone decides, for failures whose text is
  // not part of what the case pins down.
  std::string message = {};
};

// Cases count on this to replace a member the plan already has, such as projectId or filePath, and
// not to leave two of them.
void set(json::Value& object, const char* key, json::Value value) { object.insert_sorted(key, std::move(value)); }
// The result is a reference into the plan, so a swap, pop_back or assignment through it changes
// the plan that the test goes on to read.
json::Array& steps_of(json::Value& plan) {
  for (auto& m : plan.as_object()) {
    if (m.first == "steps") return m.second.as_array();
  }
  // A plan without the member is a broken fixture. Throwing makes the test fail at once, where an
  // empty list would let the case go on with a change that did nothing.
  throw std::logic_error("no steps");
}
// Same contract as steps_of: the array is the plan's own, not a copy.
json::Array& assets_of(json::Value& plan) {
  for (auto& m : plan.as_object()) {
    if (m.first == "assets") return m.second.as_array();
  }
  throw std::logic_error("no assets");
}

// Points asset 0 at path, in the manifest and the plan alike.
void point_asset(CaptureFixture& f, json::Value& plan, const std::string& path, const std::string& name) {
  // Both sides get the same path, so that a disagreement between manifest and plan cannot be what
  // the check reports. The name goes into the plan alone; the manifest's file_name keeps its old
  // value.
  f.manifest.assets[0].file_path = path;
  // The check reads the file on disk, so a path changed only in the record would have no effect.
  f.write_manifest();
  set(assets_of(plan)[0], "filePath", json::Value(path));
  set(assets_of(plan)[0], "fileName", json::Value(name));
}

// Makes a real file beside the capture folder and returns its path. Because the file exists, a
// refusal of a path that leads to it cannot be a plain missing file error.
std::string outside_file(const CaptureFixture& f) {
  // For a capture at root/capture this gives root/capture-outside.png: out of the capture, yet
  // still under the root that the test removes at its end.
  std::filesystem::path outside = f.folder.parent_path() / (f.folder.filename().string() + "-outside.png");
  write_file(outside, "\x89PNG fixture 0");
  return outside.string();
}

// The manifest with more members before or after its own: of two equal keys
// the later counts.
void add_members(CaptureFixture& f, const std::string& first, const std::string& last) {
  // Works on the text, because the record can hold neither a key twice nor a value of the wrong
  // kind. For example, {"a":1} with "x":0 first and "y":2 last becomes {"x":0,"a":1,"y":2}. The
  // added members exist in the file only and f.manifest knows nothing of them.
  std::string text = capture_records::manifest_file_text(f.manifest);
  // The last closing brace is the one that ends the whole object. The title cases also depend on
  // this place: the brace opens its line, so in ,"title":1e400 the comma is column 1 and the
  // number ends at column 14, which is the column their message names.
  if (!last.empty()) text.insert(text.rfind('}'), "," + last);
  // Position 1 is just after the opening brace, which must be the first character of the text.
  if (!first.empty()) text.insert(1, first + ",");
  write_file(f.folder / "manifest-v1.json", text);
}

// One message serves several refusals: a path that leads out of the folder, a NUL in the path, and
// a plan fileName that differs from the file's name if only in case.
const char* kUnsafe = "asset 경로가 안전하지 않습니다.";
// The text asks for both halves together, but it is also the answer to a bad id: target_121 gives
// a revision and a project id of 121 characters and gets this message, while 120 characters with
// revision 0 pass.
const char* kImport = "대상 프로젝트와 revision을 함께 지정해 주세요.";

class StillValidation : public ::testing::TestWithParam<ValidationCase> {};

// Builds a good capture and its plan, lets the case change them, then runs the check once and
// compares the outcome with the case.
TEST_P(StillValidation, ChecksThePlanAgainstTheFolder) {
  // The capture goes one level below the root, which leaves room beside it for the files that
  // cases place outside the folder.
  std::filesystem::path root = make_temp_dir("validate");
  CaptureFixture f = make_capture(root / "capture", 3, 3);
  // Taken before the change, so the plan describes the good capture and does not follow later
  // edits of f.manifest.
  json::Value plan = f.commands();
  GetParam().change(f, plan);
  // The changed plan must still read as commands, or the test stops here before the check has run.
  // Plans of a wrong shape belong to the UploadCommandsReading tests below.
  auto commands = json::from_value<CloudUploadCommands>(plan);
  ASSERT_TRUE(commands.has_value()) << commands.error().to_string();
  platform::PosixFileSystem files;
  // Only the folder and the plan go in. Whatever a case did to f.manifest counts only as far as it
  // reached manifest-v1.json.
  auto checked = prepare_native_upload(files, f.folder.string(), *commands);
  if (GetParam().code.empty()) {
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a result that holds a value.
    EXPECT_TRUE(checked.has_value()) << checked.error().code << ": " << checked.error().message;
  } else {
    // Must stop the test when it fails, since the lines below read the error, which a passing
    // result does not have.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code, GetParam().code) << checked.error().message;
    if (!GetParam().message.empty()) {
      EXPECT_EQ(checked.error().message, GetParam().message);
    }
    // Of the codes in the table only local_io_failed may be tried again. That covers a missing
    // file and a refused link, but also a manifest that does not parse as JSON.
    EXPECT_EQ(checked.error().retryable, GetParam().code == "local_io_failed");
  }
  // Also clears away the outside files and moved records, which lie beside the capture and not in
  // it.
  std::filesystem::remove_all(root);
}

// Each case name becomes the end of a test name, so it must be unique and made of letters, digits
// and underscores. The step cases show that ids are matched without regard to order: steps 2, 1, 0
// pass, but 0, 0, 2 fail although there are still three of them.
INSTANTIATE_TEST_SUITE_P(
    Table, StillValidation,
    ::testing::Values(
        ValidationCase{"good", [](CaptureFixture&, json::Value&) {}, ""},
        ValidationCase{"empty_capture",
                       [](CaptureFixture& f, json::Value& plan) {
                         // With nothing listed on either side the check passes. The asset files
                         // stay in the folder, so files that the manifest does not name are no
                         // error.
                         f.manifest.assets.clear();
                         f.manifest.steps.clear();
                         f.write_manifest();
                         // The plan was built before the change and still lists three assets and
                         // three steps, so it has to be emptied separately.
                         assets_of(plan).clear();
                         steps_of(plan).clear();
                       },
                       ""},
        ValidationCase{"steps_reordered", [](CaptureFixture&, json::Value& plan) { std::swap(steps_of(plan)[0], steps_of(plan)[2]); }, ""},
        ValidationCase{"one_step_fewer", [](CaptureFixture&, json::Value& plan) { steps_of(plan).pop_back(); },
                       "manifest_mismatch", "upload command의 Step이 manifest와 다릅니다."},
        ValidationCase{"repeated_step",
                       [](CaptureFixture&, json::Value& plan) { steps_of(plan)[1] = steps_of(plan)[0]; },
                       "manifest_mismatch", "upload command의 Step이 manifest와 다릅니다."},
        ValidationCase{"unknown_step",
                       [](CaptureFixture&, json::Value& plan) { set(steps_of(plan)[1], "clientStepId", json::Value("step-9")); },
                       "manifest_mismatch"},
        ValidationCase{"dotdot_inside",
                       [](CaptureFixture& f, json::Value& plan) {
                         // Dots in a path are not refused as such: this one leaves assets, comes
                         // back and names the same file as before, inside the folder.
                         point_asset(f, plan, "assets/../assets/" + f.manifest.assets[0].file_name, f.manifest.assets[0].file_name);
                       },
                       ""},
        ValidationCase{"dotdot_outside",
                       [](CaptureFixture& f, json::Value& plan) {
                         std::string outside = outside_file(f);
                         // From root/capture this climbs to root/capture-outside.png. The plan's
                         // fileName is that of the outside file, so the name agrees and the place
                         // is what gets refused.
                         point_asset(f, plan, "../" + std::filesystem::path(outside).filename().string(),
                                     std::filesystem::path(outside).filename().string());
                       },
                       "invalid_capture", kUnsafe},
        ValidationCase{"absolute_outside",
                       [](CaptureFixture& f, json::Value& plan) {
                         std::string outside = outside_file(f);
                         // When std::filesystem joins a folder and an absolute path, the absolute
                         // path replaces the folder, so joining alone would not keep this one
                         // inside the capture.
                         point_asset(f, plan, outside, std::filesystem::path(outside).filename().string());
                       },
                       "invalid_capture", kUnsafe},
        ValidationCase{"link_outside",
                       [](CaptureFixture& f, json::Value& plan) {
                         std::string outside = outside_file(f);
                         // Read as text the path stays within assets; only following the link
                         // shows that the file lies outside.
                         std::filesystem::create_symlink(outside, f.folder / "assets/link.png");
                         // The name given is that of the link's target, not link.png, so comparing
                         // it with the resolved file's name would find no difference.
                         point_asset(f, plan, "assets/link.png", std::filesystem::path(outside).filename().string());
                       },
                       "invalid_capture", kUnsafe},
        // The system reads a name only up to a NUL: the resolved file would be
        // another than the one the upload reads.
        ValidationCase{"nul_after_the_file_name",
                       [](CaptureFixture& f, json::Value& plan) {
                         // The length is needed because a string built from the bare literal would
                         // end at the NUL and add nothing. The 5 counts the NUL and the four
                         // characters of .txt.
                         point_asset(f, plan, f.manifest.assets[0].file_path + std::string("\0.txt", 5),
                                     f.manifest.assets[0].file_name);
                       },
                       "invalid_capture", kUnsafe},
        ValidationCase{"nul_in_a_folder_name",
                       [](CaptureFixture& f, json::Value& plan) {
                         // The 11 covers assets, the NUL and the four characters /../ after it.
                         // Worked out as text, the odd folder name and the dots cancel and leave
                         // the good path, while a system call would see only assets.
                         point_asset(f, plan, std::string("assets\0/../", 11) + f.manifest.assets[0].file_path,
                                     f.manifest.assets[0].file_name);
                       },
                       "invalid_capture", kUnsafe},
        // The capture's own records are read as they were written, with no link
        // in any name.
        ValidationCase{"manifest_link_elsewhere",
                       [](CaptureFixture& f, json::Value&) {
                         const std::filesystem::path elsewhere = f.folder.parent_path() / "elsewhere-manifest.json";
                         // The good manifest is moved, not copied or altered, so its content would
                         // pass and the link is the one thing left to refuse.
                         std::filesystem::rename(f.folder / "manifest-v1.json", elsewhere);
                         // The link forms no loop. The message is the system's ELOOP text, which
                         // Linux also gives when a file is opened with links forbidden and its
                         // name is a link.
                         std::filesystem::create_symlink(elsewhere, f.folder / "manifest-v1.json");
                       },
                       "local_io_failed", "Too many levels of symbolic links (os error 40)"},
        ValidationCase{"clip_index_link_elsewhere",
                       [](CaptureFixture& f, json::Value&) {
                         const std::filesystem::path elsewhere = f.folder.parent_path() / "elsewhere-clips.json";
                         // An empty list is a clip index that passes when it is a plain file, as
                         // in empty_clip_index, so the failure here comes from the link alone.
                         write_file(elsewhere, "[]");
                         std::filesystem::create_symlink(elsewhere, f.folder / "clips.json");
                       },
                       "local_io_failed", "Too many levels of symbolic links (os error 40)"},
        ValidationCase{"file_name_case",
                       [](CaptureFixture&, json::Value& plan) { set(assets_of(plan)[0], "fileName", json::Value("ASSET-native-0000.png")); },
                       "invalid_capture", kUnsafe},
        ValidationCase{"missing_file",
                       [](CaptureFixture& f, json::Value&) { std::filesystem::remove(f.folder / f.manifest.assets[1].file_path); },
                       "local_io_failed", "No such file or directory (os error 2)"},
        ValidationCase{"changed_file",
                       [](CaptureFixture& f, json::Value&) { write_file(f.folder / f.manifest.assets[2].file_path, "edited"); },
                       "hash_mismatch", "asset SHA-256이 manifest와 다릅니다."},
        ValidationCase{"upper_case_sha",
                       [](CaptureFixture& f, json::Value& plan) {
                         std::string upper = f.manifest.assets[0].sha256;
                         // The cast to unsigned char matters because toupper is undefined for
                         // negative values, which a plain char can have.
                         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                         set(assets_of(plan)[0], "sha256", json::Value(upper));
                       },
                       "manifest_mismatch", "upload command의 asset metadata가 manifest와 다릅니다."},
        ValidationCase{"upper_case_sha_both",
                       [](CaptureFixture& f, json::Value& plan) {
                         std::string upper = f.manifest.assets[0].sha256;
                         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                         // With the manifest in upper case too, the two sides agree and the check
                         // gets as far as the file itself. The digest is then compared letter for
                         // letter, so the code changes from manifest_mismatch in the case above to
                         // hash_mismatch.
                         f.manifest.assets[0].sha256 = upper;
                         f.write_manifest();
                         set(assets_of(plan)[0], "sha256", json::Value(upper));
                       },
                       "hash_mismatch"},
        ValidationCase{"repeated_asset",
                       [](CaptureFixture&, json::Value& plan) { assets_of(plan)[1] = assets_of(plan)[0]; },
                       "manifest_mismatch"},
        ValidationCase{"unknown_asset",
                       [](CaptureFixture&, json::Value& plan) { set(assets_of(plan)[1], "assetId", json::Value("asset-x")); },
                       "manifest_mismatch", "manifest asset id가 없습니다."},
        ValidationCase{"asset_count",
                       [](CaptureFixture&, json::Value& plan) { assets_of(plan).pop_back(); },
                       "manifest_mismatch", "upload command의 asset 수가 manifest와 다릅니다."},
        ValidationCase{"target_120",
                       [](CaptureFixture&, json::Value& plan) {
                         set(plan, "targetProjectId", json::Value(std::string(120, 't')));
                         set(plan, "expectedRevision", json::Value(0));
                       },
                       ""},
        ValidationCase{"target_121",
                       [](CaptureFixture&, json::Value& plan) {
                         set(plan, "targetProjectId", json::Value(std::string(121, 't')));
                         set(plan, "expectedRevision", json::Value(1));
                       },
                       "invalid_import_target", kImport},
        ValidationCase{"target_empty",
                       [](CaptureFixture&, json::Value& plan) {
                         set(plan, "targetProjectId", json::Value(""));
                         set(plan, "expectedRevision", json::Value(1));
                       },
                       "invalid_import_target"},
        ValidationCase{"target_slash",
                       [](CaptureFixture&, json::Value& plan) {
                         set(plan, "targetProjectId", json::Value("a/b"));
                         set(plan, "expectedRevision", json::Value(1));
                       },
                       "invalid_import_target"},
        ValidationCase{"target_space",
                       [](CaptureFixture&, json::Value& plan) {
                         set(plan, "targetProjectId", json::Value("a b"));
                         set(plan, "expectedRevision", json::Value(1));
                       },
                       "invalid_import_target"},
        ValidationCase{"target_without_revision",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "targetProjectId", json::Value("p")); },
                       "invalid_import_target"},
        ValidationCase{"revision_without_target",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "expectedRevision", json::Value(3)); },
                       "invalid_import_target"},
        ValidationCase{"blank_project_id",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "projectId", json::Value(" \t\u3000")); },
                       "invalid_capture", "완료된 native capture manifest를 찾을 수 없습니다."},
        ValidationCase{"no_manifest",
                       [](CaptureFixture& f, json::Value&) { std::filesystem::remove(f.folder / "manifest-v1.json"); },
                       "invalid_capture", "완료된 native capture manifest를 찾을 수 없습니다."},
        ValidationCase{"manifest_not_json",
                       [](CaptureFixture& f, json::Value&) { write_file(f.folder / "manifest-v1.json", "{\"projectId\":"); },
                       "local_io_failed"},
        // The manifest is looked at only where the check needs it, and a
        // member counts only where it has the kind looked for.
        ValidationCase{"manifest_is_a_list",
                       [](CaptureFixture& f, json::Value&) { write_file(f.folder / "manifest-v1.json", "[{\"projectId\":1}]"); },
                       "project_mismatch"},
        ValidationCase{"manifest_project_id_of_another_kind",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("projectId":["project"])"); },
                       "project_mismatch"},
        ValidationCase{"manifest_repeats_a_key_and_the_later_counts",
                       [](CaptureFixture& f, json::Value&) {
                         // Each of these three values is wrong for its key, and placed last such
                         // values fail in the neighbouring cases. Here the manifest's own members
                         // follow and override them, so the check passes.
                         add_members(f, R"("projectId":"project-other","assets":7,"steps":{})", "");
                       },
                       ""},
        ValidationCase{"manifest_assets_of_another_kind",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("assets":{"0":{}})"); },
                       "invalid_capture", "manifest assets가 없습니다."},
        ValidationCase{"manifest_assets_that_are_no_records",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("assets":[1,["asset-native-0000"],{"id":0}])"); },
                       "manifest_mismatch", "manifest asset id가 없습니다."},
        ValidationCase{"manifest_asset_of_an_id_met_first_counts",
                       [](CaptureFixture& f, json::Value&) {
                         // The list becomes 0, 0, 1, 2, and the next line spoils the digest of the
                         // first entry only.
                         f.manifest.assets.insert(f.manifest.assets.begin(), f.manifest.assets[0]);
                         f.manifest.assets[0].sha256 = std::string(64, '0');
                         // Dropping the last entry leaves 0, 0, 1, so the count still equals the
                         // plan's three and the count check stays quiet. The expected message is
                         // the one for differing metadata, which shows that asset 0 was compared
                         // with the spoiled first entry and not with the good second one.
                         f.manifest.assets.pop_back();
                         f.write_manifest();
                       },
                       "manifest_mismatch", "upload command의 asset metadata가 manifest와 다릅니다."},
        ValidationCase{"manifest_asset_members_of_another_kind",
                       [](CaptureFixture& f, json::Value&) {
                         std::string text = capture_records::manifest_file_text(f.manifest);
                         // The quotes are part of the search text, so the whole JSON string is
                         // wrapped and the file stays valid JSON.
                         const std::string sha = "\"" + f.manifest.assets[1].sha256 + "\"";
                         // Turns "abc" into ["abc"]. If the digest were not found, replace would
                         // throw out_of_range and the case would fail instead of checking an
                         // unchanged file.
                         text.replace(text.find(sha), sha.size(), "[" + sha + "]");
                         write_file(f.folder / "manifest-v1.json", text);
                       },
                       "manifest_mismatch", "upload command의 asset metadata가 manifest와 다릅니다."},
        ValidationCase{"manifest_steps_of_another_kind",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("steps":"step-0000")"); },
                       "invalid_capture", "manifest steps가 없습니다."},
        ValidationCase{"manifest_step_ids_of_another_kind",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("steps":[{"id":0},[],{"id":{"id":"s"}}])"); },
                       "manifest_mismatch", "upload command의 Step이 manifest와 다릅니다."},
        // A member the check has no use for must still read as JSON.
        ValidationCase{"manifest_title_not_utf8",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", "\"title\":\"\xff\""); },
                       "local_io_failed", "invalid unicode code point at line 186 column 12"},
        ValidationCase{"manifest_title_a_lone_surrogate",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("title":"\ud800")"); },
                       "local_io_failed", "unexpected end of hex escape at line 186 column 17"},
        ValidationCase{"manifest_title_a_number_out_of_range",
                       [](CaptureFixture& f, json::Value&) { add_members(f, "", R"("title":1e400)"); },
                       "local_io_failed", "number out of range at line 186 column 14"},
        ValidationCase{"project_null", [](CaptureFixture&, json::Value& plan) { set(plan, "project", json::Value()); },
                       "project_mismatch", "manifest와 upload command의 project id가 일치하지 않습니다."},
        ValidationCase{"project_array",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "project", json::Value(json::Array{})); },
                       "project_mismatch"},
        ValidationCase{"project_without_id",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "project", json::Value::empty_object()); },
                       "project_mismatch"},
        ValidationCase{"other_project",
                       [](CaptureFixture&, json::Value& plan) { set(plan, "projectId", json::Value("project-other")); },
                       "project_mismatch"},
        ValidationCase{"clips_folder_before_manifest",
                       [](CaptureFixture& f, json::Value&) {
                         write_file(f.folder / "clips/clip-0000.mp4", "mp4");
                         // Without a manifest alone the code is invalid_capture, as in
                         // no_manifest. Getting the video code here shows that the clips are
                         // looked at first.
                         std::filesystem::remove(f.folder / "manifest-v1.json");
                       },
                       "video_upload_unsupported"},
        ValidationCase{"empty_clips_folder",
                       [](CaptureFixture& f, json::Value&) { std::filesystem::create_directories(f.folder / "clips"); }, ""},
        ValidationCase{"empty_clip_index",
                       [](CaptureFixture& f, json::Value&) { write_file(f.folder / "clips.json", " [ ]\n"); }, ""},
        ValidationCase{"object_clip_index",
                       [](CaptureFixture& f, json::Value&) { write_file(f.folder / "clips.json", "{}"); },
                       "video_upload_unsupported"},
        ValidationCase{"missing_folder",
                       [](CaptureFixture& f, json::Value&) { std::filesystem::remove_all(f.folder); },
                       "local_io_failed"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

// The check reads what it needs of the manifest and of the clip index without
// their value trees, which would take some 21 times the file.
struct HugeRecordCase {
  const char* name;
  // Relative to the capture folder. It also decides which content the test writes there.
  const char* file;
  std::string code;  // empty: passes
};

class AHugeRecordWithinItsBound : public ::testing::TestWithParam<HugeRecordCase> {};

// Pads one record to about 16 MiB and checks that the result is the same as for a small one, and
// that memory grows by less than four times the file. That is some 64 MiB, well below the 336 MiB
// or so that a value tree at 21 times the size would need.
TEST_P(AHugeRecordWithinItsBound, IsCheckedInAFewTimesItsSize) {
  std::filesystem::path root = make_temp_dir("validate-huge");
  CaptureFixture f = make_capture(root / "capture", 2, 2);
  auto commands = json::from_value<CloudUploadCommands>(f.commands());
  ASSERT_TRUE(commands.has_value()) << commands.error().to_string();
  // The std::string makes this a comparison of text; two plain char pointers would be compared by
  // address. An object is a clip index that the check refuses, as in object_clip_index, while the
  // manifest text is that of a good capture.
  const std::string record = GetParam().file == std::string("clips.json") ? "{}" : capture_records::manifest_file_text(f.manifest);
  const std::uint64_t file_bytes = test_support::write_padded_object(f.folder / GetParam().file, record, 16u << 20);
  platform::PosixFileSystem files;

  // Declared outside the lambda so that the result outlives the measurement. It starts as an
  // error, so a check that never ran could not pass for a good one.
  std::expected<platform::FolderRoot, CloudError> checked = std::unexpected(CloudError{});
  // Only the check runs inside the measured call; building the capture and writing the large file
  // are done by then.
  const std::uint64_t growth_bytes =
      test_support::peak_growth_bytes([&] { checked = prepare_native_upload(files, f.folder.string(), *commands); });

  if (GetParam().code.empty()) {
    EXPECT_TRUE(checked.has_value()) << checked.error().code << ": " << checked.error().message;
  } else {
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code, GetParam().code) << checked.error().message;
  }
  // Where the measurement says nothing useful, the result of the check is still tested and only
  // the memory bound is skipped.
  if (test_support::kPeakMemoryMeaningful) {
    EXPECT_LT(growth_bytes, 4 * file_bytes) << "peak resident memory grew by " << (growth_bytes >> 20) << " MiB for "
                                            << (file_bytes >> 20) << " MiB";
  }
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Files, AHugeRecordWithinItsBound,
                         ::testing::Values(HugeRecordCase{"manifest", "manifest-v1.json", ""},
                                           HugeRecordCase{"clip_index", "clips.json", "video_upload_unsupported"}),
                         [](const ::testing::TestParamInfo<HugeRecordCase>& info) { return std::string(info.param.name); });

// Each text is valid JSON that does not fit the records. The error must name the record, member or
// value at fault, so that the caller can tell what was wrong with the plan.
TEST(UploadCommandsReading, RefusesShapesWithTheRecordNames) {
  struct Case {
    std::string text;
    // Looked for anywhere in the message, so the wording around it may change without breaking the
    // case.
    std::string expected_part;
  } cases[] = {
      {"[]", "struct CloudUploadCommands with 6 elements"},
      {"\"x\"", "struct CloudUploadCommands"},
      {R"({"projectId":"p","project":{},"assets":[[]],"steps":[]})", "struct CloudAssetCommand with 13 elements"},
      {R"({"projectId":"p","project":{},"assets":[],"steps":[[]]})", "struct CloudStepCommand"},
      {R"({"projectId":"p","project":{},"assets":[],"steps":[{}]})", "clientStepId"},
      {R"({"projectId":"p","assets":[],"steps":[]})", "project"},
      {R"({"projectId":"p","project":null,"expectedRevision":1.5,"assets":[],"steps":[]})", "1.5"},
      {R"({"projectId":"p","project":null,"expectedRevision":-1,"assets":[],"steps":[]})", "-1"},
  };
  for (const Case& c : cases) {
    auto value = json::parse_value(c.text);
    // Separates the two stages: the text has to parse, so that the refusal below comes from
    // reading the record and not from the JSON.
    ASSERT_TRUE(value.has_value());
    auto read = json::from_value<CloudUploadCommands>(*value);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_NE(read.error().to_string().find(c.expected_part), std::string::npos) << read.error().to_string();
  }
}

// A step's id is taken out into its own field, and the rest is kept as it came, nested values
// included. A null project is accepted here, though a plan with no project member at all is
// refused above.
TEST(UploadCommandsReading, StepKeepsEveryOtherMemberAsContent) {
  auto value = json::parse_value(R"({"projectId":"p","project":null,"targetProjectId":null,"assets":[],
      "steps":[{"clientStepId":"s1","title":"t","n":{"k":1}}]})");
  auto read = json::from_value<CloudUploadCommands>(*value);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  ASSERT_EQ(read->steps.size(), 1u);
  EXPECT_EQ(read->steps[0].client_step_id, "s1");
  // The content no longer holds clientStepId, and its keys come out sorted: title came before n in
  // the input and follows it here.
  EXPECT_EQ(json::to_compact_string(read->steps[0].content), R"({"n":{"k":1},"title":"t"})");
  // An explicit null reads the same as no target at all, not as an empty id.
  EXPECT_FALSE(read->target_project_id.has_value());
}

}  // namespace
}  // namespace larkpin::cloud::testing
