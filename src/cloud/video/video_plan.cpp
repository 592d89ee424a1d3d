/*
 * Turns a capture folder into an upload plan without any request. The folder is opened first and
 * serves the later reads: the manifest, clips.json, then the clip files. Problems fall into two
 * classes: a bad manifest, list, clip name or mixed frame size ends the plan, while an unusable
 * clip file adds a warning and is left out. The remaining clips are sorted by start time, and the
 * fingerprint is computed last because it covers the sorted clips and the warnings.
 */
#include "cloud/video/video_plan.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "base/uuid_text.h"
#include "capture_records/file_bounds.h"
#include "cloud/video/reply_rules.h"
#include "commands/managers.h"
#include "json/de.h"
#include "json/writer.h"
#include "platform/file_io/sha256.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud::video {

namespace {

constexpr const char* kClipsFileName = "clips.json";
constexpr const char* kClipsFolderName = "clips";

constexpr const char* kBadIdentity = "녹화 식별자가 올바르지 않습니다.";
constexpr const char* kUnsupportedSource = "Windows 또는 macOS 창·화면 영상 녹화만 업로드할 수 있습니다.";
constexpr const char* kBadClipPath = "클립 파일 경로가 올바르지 않습니다.";
constexpr const char* kMixedFrameSizes = "녹화 클립의 크기가 서로 다릅니다. 원본은 보관됩니다.";
constexpr const char* kClipMissing = "영상 파일 없음";
constexpr const char* kClipOutsideFolder = "녹화 폴더 밖의 파일";
constexpr const char* kClipSizeUnreadable = "영상 크기 확인 실패";

std::string reused_name_warning(std::size_t n) {
  return "클립 " + std::to_string(n) + ": 이전 앱에서 파일명을 재사용해 원본을 확인할 수 없습니다.";
}
std::string clip_failure_warning(std::size_t n, const std::string& file_name, const std::string& failure) {
  return "클립 " + std::to_string(n) + " (" + file_name + "): " + failure;
}
std::string duplicate_name_warning(const std::string& file_name) {
  return file_name + ": 남아 있는 영상은 업로드하지만, 중복된 파일명 때문에 원래 클릭과의 연결은 복원하지 않습니다.";
}

CloudError invalid(const char* message) { return cloud_error(codes::kInvalidVideoCapture, message, false); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An absent member, or one that is not text, counts as no match.
bool member_is(const json::Value& object, std::string_view key, std::initializer_list<std::string_view> words) {
  const json::Value* member = object.find(key);
  if (!member || !member->is_string()) return false;
  return std::find(words.begin(), words.end(), member->as_string()) != words.end();
}

// Why the clip's file could not be opened without following a link. Where
// a link stood in the way, it is looked up once more beneath the folder,
// following links only as far as they stay inside it, so that one leading
// out is told apart without anything outside being opened.
std::string unopened_clip_failure(platform::FileSystem& files, const platform::PathBeneath& clip,
                                  const IoError& error) {
  // A failure other than a link in the way is reported as a missing file, whatever its cause.
  if (error.os_code != ELOOP) return kClipMissing;
  auto within = files.open_for_reading_beneath(clip.folder, clip.relative, platform::LinkPolicy::Follow);
  if (!within && within.error().os_code == EXDEV) return kClipOutsideFolder;
  if (!within && within.error().os_code == ENOENT) return kClipMissing;
  // Also reached for a link that stays inside the folder: the second open may succeed, but its
  // file is dropped and the first error is reported, since links are refused.
  return error.message;
}

// Each clip becomes a pair of its clips.json record and the digest of its file, so an edited entry
// and a rewritten file both change the fingerprint. Warnings are part of it too: a clip that was
// missing at first and is there later changes it, and an upload already started is then refused.
// Sorting keeps the text the same for the same capture.
json::Value fingerprint_document(const VideoUploadPlan& plan) {
  json::Array clips;
  for (const PlannedClip& planned : plan.clips) {
    json::Value clip = json::build_value([&](json::Writer& w) { return capture_records::write_json(w, planned.clip); });
    clips.push_back(json::Value(json::Array{std::move(clip), json::Value(planned.file.sha256)}));
  }
  json::Array warnings(plan.warnings.begin(), plan.warnings.end());
  json::Value document = json::Value::empty_object();
  document.insert_sorted("clips", json::Value(std::move(clips)));
  document.insert_sorted(
      "manifest", json::build_value([&](json::Writer& w) { return capture_records::write_json(w, plan.manifest); }));
  document.insert_sorted("warnings", json::Value(std::move(warnings)));
  return json::to_sorted(std::move(document));
}

}  // namespace

bool is_bare_clip_file_name(std::string_view name) {
  // The ending is compared by case, so "a.MP4" is refused.
  if (name.size() < 4 || !name.ends_with(".mp4")) return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  // A drive letter and its colon are a component of their own on Windows.
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  return name != "." && name != "..";
}

std::expected<ClipFileCheck, std::string> check_recording_clip(platform::FileSystem& files,
                                                              const platform::FolderRoot& capture_folder,
                                                              std::string_view file_name) {
  platform::PathBeneath clip{capture_folder, std::filesystem::path(kClipsFolderName) / file_name};
  auto opened = files.open_for_reading_beneath(clip.folder, clip.relative, platform::LinkPolicy::Refuse);
  if (!opened) return std::unexpected(unopened_clip_failure(files, clip, opened.error()));
  platform::ReadableFile& file = **opened;
  auto summary = mp4::inspect_mp4(file);
  if (!summary) return std::unexpected(std::move(summary.error()));
  auto size = file.size_bytes();
  if (!size) return std::unexpected(std::string(kClipSizeUnreadable));
  auto digest = platform::sha256_file_hex(file);
  if (!digest) return std::unexpected(std::move(digest.error().message));
  return ClipFileCheck{std::move(clip), *summary, *size, std::move(*digest)};
}

std::expected<VideoUploadPlan, CloudError> plan_video_upload(platform::FileSystem& files, const std::string& directory) {
  VideoUploadPlan plan;
  auto folder = files.open_folder(directory);
  if (!folder) return std::unexpected(from_io_error(std::move(folder.error())));
  plan.folder = std::move(*folder);
  auto stored = commands::load_capture_manifest_record(files, plan.folder);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto& manifest = *stored;
  // The outer result fails with a cloud error, the inner one with a JSON error that has to be
  // converted here.
  if (!manifest) return std::unexpected(from_json_error(manifest.error()));
  plan.manifest = std::move(*manifest);

  // The project id may become part of a request path, so its characters are checked before the
  // plan goes on.
  if (plan.manifest.protocol_version != 1 || !is_valid_recording_id(plan.manifest.project_id) ||
      !is_uuid_text(plan.manifest.session_id)) {
    return std::unexpected(invalid(kBadIdentity));
  }
  json::Value source =
      json::build_value([&](json::Writer& w) { return capture_records::write_json(w, plan.manifest.source); });
  if (!member_is(source, "kind", {"desktop"}) || !member_is(source, "platform", {"windows", "macos"}) ||
      !member_is(source, "targetKind", {"display", "window"})) {
    return std::unexpected(invalid(kUnsupportedSource));
  }

  auto list_text = platform::read_own_file_beneath(files, {plan.folder, kClipsFileName},
                                                   capture_records::kMaxClipIndexBytes);
  if (!list_text) return std::unexpected(from_io_error(std::move(list_text.error())));
  auto list = capture_records::read_clip_index_bytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(list_text->data()), list_text->size()));
  if (!list) return std::unexpected(from_json_error(list.error()));
  // Counts the entries left out below as well: 3 entries with 1 missing file give 3 total and 2
  // uploadable clips.
  plan.total_clips = list->size();

  // Only the last entry of a file name is taken, since the file can no longer be tied to the
  // earlier ones. For the names a.mp4, b.mp4, a.mp4 the last positions are 2 and 1, and a.mp4
  // occurs twice: clip 1 is left out with a warning, clip 2 is taken as Unique, and clip 3 is
  // taken as Duplicate with a warning of its own.
  std::map<std::string, std::size_t> last_position;
  std::map<std::string, std::size_t> occurrences;
  for (std::size_t k = 0; k < list->size(); ++k) {
    last_position[(*list)[k].file_name] = k;
    ++occurrences[(*list)[k].file_name];
  }

  for (std::size_t k = 0; k < list->size(); ++k) {
    const capture_records::RecordedClip& entry = (*list)[k];
    const std::size_t n = k + 1;
    if (last_position[entry.file_name] != k) {
      plan.warnings.push_back(reused_name_warning(n));
      continue;
    }
    // Must come before the file is opened, since the name becomes part of a path. Entries skipped
    // above share their name with a later entry, which is still checked here.
    if (!is_bare_clip_file_name(entry.file_name)) return std::unexpected(invalid(kBadClipPath));
    auto checked = check_recording_clip(files, plan.folder, entry.file_name);
    if (!checked) {
      plan.warnings.push_back(clip_failure_warning(n, entry.file_name, checked.error()));
      continue;
    }
    ClipName name = ClipName::Unique;
    if (occurrences[entry.file_name] > 1) {
      plan.warnings.push_back(duplicate_name_warning(entry.file_name));
      name = ClipName::Duplicate;
    }
    plan.clips.push_back(PlannedClip{entry, std::move(*checked), name});
  }

  // Clips with the same start_ms keep their order from clips.json. The upload uses positions in
  // this list as segment numbers, so the order has to be the same in each run.
  std::stable_sort(plan.clips.begin(), plan.clips.end(),
                   [](const PlannedClip& a, const PlannedClip& b) { return a.clip.start_ms < b.clip.start_ms; });
  // Each clip is compared with the first. With no clips left the loop does not run, and the empty
  // plan is left to the caller to judge.
  for (const PlannedClip& planned : plan.clips) {
    if (planned.file.summary.width != plan.clips.front().file.summary.width ||
        planned.file.summary.height != plan.clips.front().file.summary.height) {
      return std::unexpected(invalid(kMixedFrameSizes));
    }
  }
  plan.uploadable_clips = plan.clips.size();
  plan.fingerprint = platform::sha256_hex(json::to_compact_string(fingerprint_document(plan)));
  return plan;
}

std::string video_inspection_json(const VideoUploadPlan& plan) {
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    (void)w.begin_object();
    (void)w.field_u64("totalClips", plan.total_clips);
    (void)w.field_u64("uploadableClips", plan.uploadable_clips);
    (void)w.key("warnings");
    (void)w.begin_array();
    for (const std::string& warning : plan.warnings) (void)w.string(warning);
    (void)w.end_array();
    return w.end_object();
  });
}

std::expected<std::string, CloudError> inspect_video_capture_folder(platform::FileSystem& files,
                                                                    const std::string& directory) {
  // Runs the full plan, hashing included, so the counts and warnings are those an upload would
  // find at that moment.
  auto plan = plan_video_upload(files, directory);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return video_inspection_json(*plan);
}

}  // namespace larkpin::cloud::video
