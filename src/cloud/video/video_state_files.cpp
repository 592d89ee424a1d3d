/*
 * Reads and writes the JSON state files of an upload in the capture folder. The outbox is read
 * through a record shape and written by a separate function, and the two must name the same keys.
 * Each write replaces the whole file, so a caller passes the complete outbox and not just a
 * changed field.
 */
#include "cloud/video/video_state_files.h"

#include "cloud/cloud_files.h"
#include "json/writer.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud::video {

namespace {

// Keys other than these four are skipped. A new field needs its entry here, both counts of 4
// raised and a line in video_outbox_json.
constexpr json::RecordShape<VideoOutbox, 4> kShape{
    "struct VideoOutbox", "struct VideoOutbox with 4 elements", json::UnknownKeys::Skip,
    {json::field<&VideoOutbox::project_id>("projectId"), json::field<&VideoOutbox::fingerprint>("fingerprint"),
     json::field<&VideoOutbox::recording_id>("recordingId"),
     json::field<&VideoOutbox::expected_revision>("expectedRevision")}};

}  // namespace

json::Result<void> read_json(json::Deserializer& d, VideoOutbox& out) { return kShape.read(d, out); }

std::string video_outbox_json(const VideoOutbox& o) {
  return json::pretty_text([&o](json::Writer& w) -> json::WriteResult {
    (void)w.begin_object();
    (void)w.field("projectId", o.project_id);
    (void)w.field("fingerprint", o.fingerprint);
    (void)(o.recording_id ? w.field("recordingId", *o.recording_id) : w.field_null("recordingId"));
    (void)(o.expected_revision ? w.field_u64("expectedRevision", *o.expected_revision)
                               : w.field_null("expectedRevision"));
    return w.end_object();
  });
}

std::expected<std::optional<VideoOutbox>, CloudError> read_video_outbox(platform::FileSystem& files,
                                                                        const platform::FolderRoot& capture_folder) {
  const platform::PathBeneath file{capture_folder, kVideoOutboxFileName};
  auto kind = files.entry_kind_beneath(file.folder, file.relative);
  // A failed lookup is not taken as absence: the read below still runs and its outcome decides.
  if (kind && *kind == platform::EntryKind::Missing) return std::nullopt;
  auto text = platform::read_own_file_beneath(files, file, kMaxStateFileBytes);
  if (!text) return std::unexpected(from_io_error(std::move(text.error())));
  auto stored = json::from_text<VideoOutbox>(*text);
  // A damaged outbox is an error rather than a fresh start, because starting over would lose the
  // recording id and revision of an upload under way.
  if (!stored) return std::unexpected(from_json_error(stored.error()));
  return std::move(*stored);
}

std::expected<void, CloudError> write_video_outbox(platform::FileSystem& files,
                                                   const platform::FolderRoot& capture_folder, const VideoOutbox& outbox) {
  return write_cloud_json_atomically(files, {capture_folder, kVideoOutboxFileName}, video_outbox_json(outbox));
}

std::expected<void, CloudError> write_video_upload_result(platform::FileSystem& files,
                                                          const platform::FolderRoot& capture_folder,
                                                          const CloudUploadResult& result) {
  return write_cloud_json_atomically(files, {capture_folder, kVideoUploadResultFileName},
                                     upload_result_pretty_json(result));
}

}  // namespace larkpin::cloud::video
