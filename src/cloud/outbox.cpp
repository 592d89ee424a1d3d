/*
 * Keeps a project's upload progress as JSON in the capture folder, and renders the answer of a
 * finished upload. Loading reads the text into a plain stored record, checks that it belongs to
 * the wanted project and moves its id lists into sets. Writing renders the whole outbox anew and
 * replaces the file, so there is no partial update to merge. The overloads that take a path split
 * it into folder and file name and pass on to those that work beneath a folder. Failures of files
 * and of JSON leave as CloudError values.
 */
#include "cloud/outbox.h"

#include "base/utf8_lossy.h"
#include "cloud/cloud_files.h"
#include "json/de.h"
#include "json/writer.h"
#include "platform/file_io/atomic_write.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud {

namespace {

constexpr const char* kOutboxMismatchMessage = "업로드 outbox의 project id가 일치하지 않습니다.";
constexpr std::string_view kOccupiedTemporaryMessage =
    "업로드 기록의 임시 파일 자리에 이 앱이 만들지 않은 폴더나 항목이 있어 기록을 쓸 수 없습니다. 옮기거나 지운 뒤 다시 "
    "시도해 주세요: ";

// The outbox as the file spells it. The ids are vectors because they are read from JSON arrays, in
// whatever order and with whatever repeats the text has; load_cloud_outbox turns them into sets.
struct StoredOutbox {
  std::string project_id;
  bool project_created = false;
  std::optional<std::uint64_t> project_revision;
  std::vector<std::string> uploaded_asset_ids;
  std::vector<std::string> uploaded_step_ids;
  bool finalized = false;
};

// Binds the JSON names to the members. The 6 has to agree with the field list and with the text
// beside it. A new member needs a line here and one in outbox_json, or its value is lost between
// two runs.
constexpr json::RecordShape<StoredOutbox, 6> kShape{
    "struct CloudOutbox", "struct CloudOutbox with 6 elements", json::UnknownKeys::Skip,
    {json::field<&StoredOutbox::project_id>("projectId"), json::field<&StoredOutbox::project_created>("projectCreated"),
     json::field<&StoredOutbox::project_revision>("projectRevision"),
     json::field<&StoredOutbox::uploaded_asset_ids>("uploadedAssetIds"),
     json::field<&StoredOutbox::uploaded_step_ids>("uploadedStepIds"),
     json::field<&StoredOutbox::finalized>("finalized")}};

json::Result<void> read_json(json::Deserializer& d, StoredOutbox& out) { return kShape.read(d, out); }

// What stands in the temporary's place stays until someone moves it: a retry
// would meet it again, so the failure is not retryable.
CloudError from_write_error(IoError error, const platform::PathBeneath& target) {
  if (platform::is_occupied_name(error)) {
    // The path added after the colon is that of the temporary, not of the outbox, because the
    // temporary's place is what the user has to clear.
    return cloud_error(codes::kLocalIoFailed, std::string(kOccupiedTemporaryMessage) + path_text(temporary_of(target).whole()),
                       false);
  }
  return from_io_error(std::move(error));
}

// A set hands out its ids in ascending order, so the same progress gives the same text whatever
// order the uploads came in.
json::WriteResult write_ids(json::Writer& w, std::string_view key, const std::set<std::string>& ids) {
  if (auto r = w.key(key); !r) return r;
  if (auto r = w.begin_array(); !r) return r;
  for (const std::string& id : ids) {
    if (auto r = w.string(id); !r) return r;
  }
  return w.end_array();
}

// For captures/one/cloud-outbox.json the folder is captures/one and the name is cloud-outbox.json.
// A bare file name gives an empty folder.
platform::PathBeneath in_its_folder(const std::filesystem::path& path) { return {path.parent_path(), path.filename()}; }

}  // namespace

std::expected<CloudOutbox, CloudError> load_cloud_outbox(platform::FileSystem& files, const platform::PathBeneath& path,
                                                         const std::string& project_id) {
  auto kind = files.entry_kind_beneath(path.folder, path.relative);
  // Only a definite Missing counts as a fresh start. When the look itself fails, the read below
  // decides, so that an outbox that cannot be read is not taken for an empty one, which would send
  // everything again.
  if (kind && *kind == platform::EntryKind::Missing) return CloudOutbox{project_id, false, std::nullopt, {}, {}, false};
  auto text = platform::read_own_file_beneath(files, path, kMaxStateFileBytes);
  if (!text) return std::unexpected(from_io_error(std::move(text.error())));
  auto stored = json::from_text<StoredOutbox>(*text);
  if (!stored) return std::unexpected(from_json_error(stored.error()));
  // The ids of another project would make the upload skip assets and steps that this project never
  // received. The error is not retryable, since the next try would meet the same file.
  if (stored->project_id != project_id) return std::unexpected(cloud_error(codes::kOutboxMismatch, kOutboxMismatchMessage, false));
  CloudOutbox outbox;
  outbox.project_id = std::move(stored->project_id);
  outbox.project_created = stored->project_created;
  outbox.project_revision = stored->project_revision;
  // Repeats collapse here: the stored ids b, a, b become the two entries a and b.
  outbox.uploaded_asset_ids.insert(stored->uploaded_asset_ids.begin(), stored->uploaded_asset_ids.end());
  outbox.uploaded_step_ids.insert(stored->uploaded_step_ids.begin(), stored->uploaded_step_ids.end());
  outbox.finalized = stored->finalized;
  return outbox;
}

std::expected<CloudOutbox, CloudError> load_cloud_outbox(platform::FileSystem& files, const std::filesystem::path& path,
                                                         const std::string& project_id) {
  return load_cloud_outbox(files, in_its_folder(path), project_id);
}

std::string outbox_json(const CloudOutbox& o) {
  return json::pretty_text([&o](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.field("projectId", o.project_id); !r) return r;
    if (auto r = w.field_bool("projectCreated", o.project_created); !r) return r;
    // An unknown revision goes out as null and not as 0, because the upload asks the service for a
    // revision just when none is recorded.
    if (auto r = o.project_revision ? w.field_u64("projectRevision", *o.project_revision) : w.field_null("projectRevision"); !r)
      return r;
    if (auto r = write_ids(w, "uploadedAssetIds", o.uploaded_asset_ids); !r) return r;
    if (auto r = write_ids(w, "uploadedStepIds", o.uploaded_step_ids); !r) return r;
    if (auto r = w.field_bool("finalized", o.finalized); !r) return r;
    return w.end_object();
  });
}

std::expected<void, CloudError> write_cloud_json_atomically(platform::FileSystem& files,
                                                            const platform::PathBeneath& path, std::string_view json) {
  if (auto written = replace_file(files, path, json); !written)
    return std::unexpected(from_write_error(std::move(written.error()), path));
  return {};
}

std::expected<void, CloudError> write_cloud_outbox(platform::FileSystem& files, const platform::PathBeneath& path,
                                                   const CloudOutbox& outbox) {
  return write_cloud_json_atomically(files, path, outbox_json(outbox));
}

std::expected<void, CloudError> write_cloud_outbox(platform::FileSystem& files, const std::filesystem::path& path,
                                                   const CloudOutbox& outbox) {
  return write_cloud_outbox(files, in_its_folder(path), outbox);
}

// Failures go through the same mapping as those of the real write, so the caller gets the same
// message and retry flag from the probe as from the write it stands for.
std::expected<void, CloudError> check_cloud_outbox_writable(platform::FileSystem& files,
                                                            const platform::PathBeneath& path) {
  if (auto probed = probe_replaceable(files, path); !probed)
    return std::unexpected(from_write_error(std::move(probed.error()), path));
  return {};
}

// The compact and the pretty answer both come from here, so their keys and key order agree. An
// unset studio_url or last_error is written as null, not left out.
json::WriteResult write_upload_result(json::Writer& w, const CloudUploadResult& r) {
  (void)w.begin_object();
  (void)w.field("status", "completed");
  (void)w.field("projectId", r.project_id);
  (void)w.field_u64("uploadedAssets", r.uploaded_assets);
  (void)w.field_u64("totalAssets", r.total_assets);
  (void)w.field_u64("uploadedSteps", r.uploaded_steps);
  (void)w.field_u64("totalSteps", r.total_steps);
  (void)(r.studio_url ? w.field("studioUrl", *r.studio_url) : w.field_null("studioUrl"));
  (void)w.field_bool("localOriginalsDeleted", r.local_originals_deleted);
  (void)(r.last_error ? w.field("lastError", *r.last_error) : w.field_null("lastError"));
  (void)w.key("warnings");
  (void)w.begin_array();
  for (const std::string& warning : r.warnings) (void)w.string(warning);
  (void)w.end_array();
  return w.end_object();
}

std::string upload_result_json(const CloudUploadResult& r) {
  return json::compact_text([&r](json::Writer& w) { return write_upload_result(w, r); });
}

std::string upload_result_pretty_json(const CloudUploadResult& r) {
  return json::pretty_text([&r](json::Writer& w) { return write_upload_result(w, r); });
}

}  // namespace larkpin::cloud
