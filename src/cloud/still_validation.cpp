/*
 * Decides whether a still upload plan may go ahead, and sends nothing itself.
 * prepare_native_upload opens the folder once, refuses video captures, then reads the manifest
 * into a PlannedManifest built from the plan. After that it compares project ids, import target,
 * assets and steps in that order, and the first failed check ends the run with its error. Asset
 * files are read beneath the opened folder and hashed, so the answer speaks for the bytes on disk
 * as well as the records. On success the caller gets the same held folder back.
 */
#include "cloud/still_validation.h"

#include <cerrno>
#include <optional>
#include <set>

#include "capture_records/file_bounds.h"
#include "cloud/cloud_files.h"
#include "cloud/planned_manifest.h"
#include "cloud/text_rules.h"
#include "commands/text_paths.h"
#include "json/value_form_text.h"
#include "platform/file_io/sha256.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud {

namespace {

namespace messages {
constexpr const char* kClips =
    "영상 클립이 포함된 녹화입니다. 이 앱의 업로드는 정지 이미지만 전송하므로 중단했습니다. 원본은 삭제하지 않았습니다. "
    "클립 폴더의 MP4를 웹 Studio에서 가져와 주세요.";
constexpr const char* kNoManifest = "완료된 native capture manifest를 찾을 수 없습니다.";
constexpr const char* kProjectMismatch = "manifest와 upload command의 project id가 일치하지 않습니다.";
constexpr const char* kImportTarget = "대상 프로젝트와 revision을 함께 지정해 주세요.";
constexpr const char* kNoAssets = "manifest assets가 없습니다.";
constexpr const char* kAssetCount = "upload command의 asset 수가 manifest와 다릅니다.";
constexpr const char* kNoAssetId = "manifest asset id가 없습니다.";
constexpr const char* kAssetMetadata = "upload command의 asset metadata가 manifest와 다릅니다.";
constexpr const char* kUnsafePath = "asset 경로가 안전하지 않습니다.";
constexpr const char* kHash = "asset SHA-256이 manifest와 다릅니다.";
constexpr const char* kNoSteps = "manifest steps가 없습니다.";
constexpr const char* kSteps = "upload command의 Step이 manifest와 다릅니다.";
}  // namespace messages

// Compared with a byte count, which equals the character count because only ASCII passes the loop
// in is_valid_cloud_id.
constexpr std::size_t kMaxCloudIdChars = 120;

std::unexpected<CloudError> refuse(const char* code, const char* message) {
  return std::unexpected(cloud_error(code, message, false));
}

// Null both when the member is absent and when it is not a string. The pointer reaches into the
// object, so it is good only while that object lives unchanged.
const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// The folder is a leading run of whole components of the file.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  // Comparing components instead of characters keeps "/a/bc" from counting as inside "/a/b". Both
  // paths must already be canonical, since ".." and links are not resolved here.
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == file.end() || *f != *p) return false;
  }
  // A file equal to the folder has no component left and is not inside it.
  return p != file.end();
}

}  // namespace

bool is_valid_cloud_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxCloudIdChars) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, CloudError> refuse_video_capture_upload(platform::FileSystem& files,
                                                            const platform::FolderRoot& folder) {
  // A missing clips directory is the normal still capture. Any other listing error is returned, so
  // a directory that can't be listed is not mistaken for an empty one. One entry of whatever kind
  // is enough to refuse.
  auto clips = files.list_directory_beneath(folder, "clips");
  if (!clips && clips.error().os_code != ENOENT) return std::unexpected(from_io_error(clips.error()));
  if (clips && !clips->empty()) return refuse(codes::kVideoUploadUnsupported, messages::kClips);
  const platform::PathBeneath index{folder, "clips.json"};
  // Only a certain Missing ends the check early; if the kind can't be told, the read below
  // decides.
  auto index_kind = files.entry_kind_beneath(folder, index.relative);
  if (index_kind && *index_kind == platform::EntryKind::Missing) return {};
  auto text = platform::read_own_file_beneath(files, index, capture_records::kMaxClipIndexBytes);
  if (!text) return std::unexpected(from_io_error(text.error()));
  // Only an empty list reads as "[]" in value form; the text is made
  // without the value's tree, which costs many times the file.
  auto value_form = json::value_form_text(*text);
  // Text without a value form is refused like a filled list, so a damaged index can't let a
  // recording through as a still.
  if (!value_form || *value_form != "[]") return refuse(codes::kVideoUploadUnsupported, messages::kClips);
  return {};
}

std::expected<platform::FolderRoot, CloudError> prepare_native_upload(platform::FileSystem& files,
                                                                      const std::string& directory,
                                                                      const CloudUploadCommands& commands) {
  // The resolved path serves twice: the folder is opened by it, and each asset's resolved path is
  // later compared with it.
  auto folder = canonical_path(directory);
  if (!folder) return std::unexpected(from_io_error(folder.error()));
  auto held = files.open_folder(*folder);
  if (!held) return std::unexpected(from_io_error(held.error()));
  const platform::FolderRoot& root = *held;
  if (auto clips = refuse_video_capture_upload(files, root); !clips) return std::unexpected(clips.error());

  const platform::PathBeneath manifest_path{root, "manifest-v1.json"};
  auto manifest_kind = files.entry_kind_beneath(root, manifest_path.relative);
  // A link stands where the manifest belongs: the read refuses it below.
  const bool manifest_named = manifest_kind && (*manifest_kind == platform::EntryKind::RegularFile ||
                                                *manifest_kind == platform::EntryKind::SymbolicLink);
  // A failed kind lookup, another kind of entry and a blank project id all end in this one
  // refusal.
  if (!manifest_named || is_blank(commands.project_id)) {
    return refuse(codes::kInvalidCapture, messages::kNoManifest);
  }
  auto text = platform::read_own_file_beneath(files, manifest_path, capture_records::kMaxManifestBytes);
  if (!text) return std::unexpected(from_io_error(text.error()));
  // The outline read fills this object, so its project, asset and step answers mean something only
  // after the read has succeeded.
  PlannedManifest manifest(commands);
  if (auto read = capture_records::read_manifest_outline(*text, manifest); !read)
    return std::unexpected(from_json_error(read.error()));

  const std::optional<std::string>& manifest_project = manifest.project_id();
  const std::string* payload_id = commands.project.is_object() ? string_member(commands.project, "id") : nullptr;
  // Three ids must be equal: the manifest's, the plan's projectId and the "id" inside the project
  // payload. A payload that is not an object leaves payload_id null and is refused too.
  if (!manifest_project || *manifest_project != commands.project_id || !payload_id || *payload_id != commands.project_id) {
    return refuse(codes::kProjectMismatch, messages::kProjectMismatch);
  }

  // Target and revision come together or not at all: a target without a revision fails, and so
  // does a revision without a target.
  bool target_ok = commands.target_project_id ? commands.expected_revision.has_value() &&
                                                    is_valid_cloud_id(*commands.target_project_id)
                                              : !commands.expected_revision.has_value();
  if (!target_ok) return refuse(codes::kInvalidImportTarget, messages::kImportTarget);

  // An absent count differs from zero: a manifest that lists 0 assets passes here and then needs a
  // plan with none.
  if (!manifest.asset_count()) return refuse(codes::kInvalidCapture, messages::kNoAssets);
  if (*manifest.asset_count() != commands.assets.size()) return refuse(codes::kManifestMismatch, messages::kAssetCount);

  // A repeated asset would be uploaded once and reported twice, leaving a
  // manifest asset out.
  std::set<std::string_view> planned_assets;
  // The size check alone would accept A, A, B against a manifest of A, B, C. The set holds views
  // into commands, so nothing is copied.
  for (const CloudAssetCommand& asset : commands.assets) {
    if (!planned_assets.insert(asset.asset_id).second) return refuse(codes::kManifestMismatch, messages::kAssetMetadata);
  }

  for (const CloudAssetCommand& asset : commands.assets) {
    const capture_records::OutlineAsset* entry = manifest.asset_of(asset.asset_id);
    if (!entry) return refuse(codes::kManifestMismatch, messages::kNoAssetId);
    if (entry->file_path != asset.file_path || entry->sha256 != asset.sha256) {
      return refuse(codes::kManifestMismatch, messages::kAssetMetadata);
    }
    // The system would resolve the path only up to its NUL, another file
    // than the one the upload then reads, and that read fails on every try.
    if (asset.file_path.find('\0') != std::string::npos) return refuse(codes::kInvalidCapture, messages::kUnsafePath);
    // Joining an absolute file_path discards the folder, and ".." can climb out of it. Both show
    // only in the resolved path, which is why containment is tested on that and not on the text.
    auto file = canonical_path(*folder / asset.file_path);
    if (!file) return std::unexpected(from_io_error(file.error()));
    std::string name = file->filename().native();
    // The name is the resolved file's last component, so a link to a differently named file fails
    // the comparison.
    if (!lies_inside(*folder, *file) || !commands::is_valid_utf8_text(name) || name != asset.file_name) {
      return refuse(codes::kInvalidCapture, messages::kUnsafePath);
    }
    // Reads through the held folder with the relative path, not through the resolved path above,
    // so the bytes come from the folder that was opened.
    auto bytes = platform::read_own_file_beneath(files, {root, asset.file_path}, capture_records::kMaxScreenshotBytes);
    if (!bytes) return std::unexpected(from_io_error(bytes.error()));
    // The plan's hash already equals the manifest's, so one comparison checks the file against
    // both. It compares text exactly, letter case included.
    if (platform::sha256_hex(*bytes) != asset.sha256) return refuse(codes::kHashMismatch, messages::kHash);
  }

  if (!manifest.step_count()) return refuse(codes::kInvalidCapture, messages::kNoSteps);
  if (*manifest.step_count() != commands.steps.size()) return refuse(codes::kManifestMismatch, messages::kSteps);
  std::set<std::string_view> planned_steps;
  for (const CloudStepCommand& step : commands.steps) {
    // Equal counts, no repeats and every planned id known to the manifest together mean that no
    // step is left out.
    if (!manifest.lists_step(step.client_step_id) || !planned_steps.insert(step.client_step_id).second) {
      return refuse(codes::kManifestMismatch, messages::kSteps);
    }
  }
  // Reuses the folder already held instead of opening directory again, which could by now lead
  // elsewhere.
  return platform::FolderRoot(directory, root.held);
}

}  // namespace larkpin::cloud
