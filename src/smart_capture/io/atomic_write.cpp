/*
 * Replaces a capture's documents, screenshots and journal as whole files, so a reader of the
 * target finds either the former content or the complete new one. Each public writer supplies a
 * callback that produces the content; write_file_atomically runs it against a temporary sibling,
 * then flushes, syncs and renames over the target. A failure before the rename returns early and
 * leaves the target as it was. Errors from the JSON, PNG and file layers are all converted to the
 * capture error the callers share.
 */
#include <string>

#include "smart_capture/io/capture_folder_writer.h"
#include "smart_capture/io/internal/file_sinks.h"

namespace larkpin::smart_capture {

namespace {

using capture_records::JournalRecord;

// A pretty document and the "\n" that ends the file.
template <class Document>
WriteOutcome write_json_document(platform::FileSystem& files, const std::filesystem::path& target,
                                 const Document& document) {
  return write_file_atomically(files, target, kJsonTemporaryExtension, [&](json::Sink& sink) -> WriteOutcome {
    json::PrettyWriter writer(sink);
    if (auto r = write_json(writer, document); !r) return std::unexpected(capture_error_from_json(r.error()));
    if (auto r = sink.write_all("\n"); !r) return std::unexpected(capture_error_from_io(r.error()));
    return {};
  });
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view temporary_extension) {
  std::filesystem::path sibling = target;
  // Only the last extension is replaced, and the argument comes without its dot: clips.json with
  // "x.tmp" gives clips.x.tmp. Targets with the same folder, stem and temporary extension share
  // one sibling, so they must not be written at the same time.
  sibling.replace_extension(std::string(".").append(temporary_extension));
  return sibling;
}

WriteOutcome write_file_atomically(platform::FileSystem& files, const std::filesystem::path& target,
                                   std::string_view temporary_extension, ContentWriter write_content) {
  const std::filesystem::path temporary = temporary_sibling(target, temporary_extension);
  auto file = files.open_for_writing(temporary, platform::WriteMode::Truncate);
  if (!file) return std::unexpected(capture_error_from_io(file.error()));

  // The sibling is left in place on every failure below: it holds nothing
  // the target needs, and the next write of the target empties it.
  internal::BufferedSink sink(**file);
  // The callback has already converted its error, so it passes through unchanged.
  if (auto r = write_content(sink); !r) return r;
  // Bytes still in the buffer have not reached the file, and sync_all would miss them.
  if (auto r = sink.flush(); !r) return std::unexpected(capture_error_from_io(r.error()));
  // Must precede the rename: otherwise a power loss could leave the target's name on content that
  // never reached the disk.
  if (auto r = (*file)->sync_all(); !r) return std::unexpected(capture_error_from_io(r.error()));
  if (auto r = files.rename_replacing(temporary, target); !r) return std::unexpected(capture_error_from_io(r.error()));
  return {};
}

WriteOutcome write_manifest_atomically(platform::FileSystem& files, const std::filesystem::path& target,
                                       const capture_records::NativeCaptureManifestV1& manifest) {
  return write_json_document(files, target, manifest);
}

WriteOutcome write_clip_index(platform::FileSystem& files, const std::filesystem::path& target,
                              const capture_records::ClipIndex& clips) {
  return write_json_document(files, target, clips);
}

WriteOutcome write_recovered_partial(platform::FileSystem& files, const std::filesystem::path& target,
                                     const capture_records::RecoverableSession& session) {
  return write_json_document(files, target, session);
}

WriteOutcome write_png_atomically(platform::FileSystem& files, const std::filesystem::path& target,
                                  PngEncoder encode) {
  return write_file_atomically(files, target, kPngTemporaryExtension, [&](json::Sink& sink) -> WriteOutcome {
    if (auto r = encode(sink); !r) return std::unexpected(capture_error_from_png(std::move(r.error())));
    return {};
  });
}

// Replaces the whole journal instead of appending to it; an empty span leaves an empty file.
WriteOutcome rewrite_journal(platform::FileSystem& files, const std::filesystem::path& journal,
                             std::span<const JournalRecord> records) {
  return write_file_atomically(files, journal, kJournalTemporaryExtension, [&](json::Sink& sink) -> WriteOutcome {
    for (const JournalRecord& record : records) {
      // A fresh writer for each record makes every line a JSON document of its own.
      json::CompactWriter writer(sink);
      if (auto r = write_json(writer, record); !r) return std::unexpected(capture_error_from_json(r.error()));
      if (auto r = sink.write_all("\n"); !r) return std::unexpected(capture_error_from_io(r.error()));
    }
    return {};
  });
}

}  // namespace larkpin::smart_capture
