/*
 * Writes a capture's records and images as whole files along one path: a callback fills a sink
 * while the platform's atomic writer handles the temporary file and the rename. The document
 * writers differ in what their callback puts into the sink and in whether a bound limits it. A
 * failure inside the callback stops the write, and write_file_atomically reports that failure
 * rather than the platform's view of it.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/file_bound_checks.h"
#include "platform/file_io/atomic_write.h"

namespace larkpin::capture_folder {

namespace {

using capture_records::JournalRecord;

// A pretty document and the "\n" that ends the file.
template <class Document>
WriteOutcome write_json_document(platform::FileSystem& files, const platform::PathBeneath& target,
                                 const Document& document, std::uint64_t bound_bytes = UINT64_MAX) {
  return write_file_atomically(files, target, kJsonTemporaryExtension, [&](json::Sink& file_sink) -> WriteOutcome {
    BoundedSink sink(file_sink, bound_bytes);
    json::PrettyWriter writer(sink);
    if (auto r = write_json(writer, document); !r) return std::unexpected(capture_error_from_json(r.error()));
    // The closing newline goes through the bounded sink as well, so a document that fills its
    // bound exactly still fails for want of one byte.
    if (auto r = sink.write_all("\n"); !r) return std::unexpected(capture_error_from_io(r.error()));
    return {};
  });
}

}  // namespace

WriteOutcome write_file_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                   std::string_view temporary_extension, ContentWriter write_content) {
  // The content's own failure (a PNG encoder's, say) is kept as it was
  // mapped; the platform writer only needs to know that the write stopped.
  std::optional<CaptureCommandError> content_failure;
  auto written = platform::write_file_atomically_beneath(
      files, target, temporary_extension, [&](json::Sink& sink) -> platform::IoResult {
        auto r = write_content(sink);
        if (r) return {};
        content_failure = std::move(r.error());
        // The message is passed without a move, because the record in content_failure is what the
        // caller gets back once the platform writer has returned.
        return std::unexpected(IoError::from_text(content_failure->message));
      });
  if (written) return {};
  // Tested before the platform's error, which in this case carries only text. A used-up quota
  // shows the difference: capture_error_from_io maps EDQUOT to DiskFull by its number, but the
  // same message mapped again as text would become FileWriteFailed unless it contained "No space
  // left" or "os error 28".
  if (content_failure) return std::unexpected(std::move(*content_failure));
  return std::unexpected(capture_error_from_io(std::move(written.error())));
}

WriteOutcome write_manifest_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                       const capture_records::NativeCaptureManifestV1& manifest,
                                       const capture_records::CaptureFileBounds& bounds) {
  // The indentation grows with the depth of what the steps carry, so a
  // manifest can be far longer than the journal it was made from.
  return write_json_document(files, target, manifest, bounds.manifest_bytes);
}

WriteOutcome write_clip_index(platform::FileSystem& files, const platform::PathBeneath& target,
                              const capture_records::ClipIndex& clips) {
  // No bound is passed, so the UINT64_MAX default leaves the index practically unlimited.
  return write_json_document(files, target, clips);
}

WriteOutcome write_recovered_partial(platform::FileSystem& files, const platform::PathBeneath& target,
                                     const capture_records::RecoverableSession& session) {
  return write_json_document(files, target, session);
}

WriteOutcome write_png_atomically(platform::FileSystem& files, const platform::PathBeneath& target,
                                  PngEncoder encode) {
  return write_file_atomically(files, target, kPngTemporaryExtension, [&](json::Sink& sink) -> WriteOutcome {
    if (auto r = encode(sink); !r) return std::unexpected(capture_error_from_png(std::move(r.error())));
    return {};
  });
}

WriteOutcome rewrite_journal(platform::FileSystem& files, const platform::PathBeneath& journal,
                             std::span<const JournalRecord> records,
                             const capture_records::CaptureFileBounds& bounds) {
  return write_file_atomically(files, journal, kJournalTemporaryExtension, [&](json::Sink& file_sink) -> WriteOutcome {
    // One sink spans the whole loop, so the bound applies to the sum of the lines; created inside
    // the loop, it would start over with every record.
    BoundedSink sink(file_sink, bounds.journal_bytes);
    for (const JournalRecord& record : records) {
      json::CompactWriter writer(sink);
      if (auto r = write_json(writer, record); !r) return std::unexpected(capture_error_from_json(r.error()));
      if (auto r = sink.write_all("\n"); !r) return std::unexpected(capture_error_from_io(r.error()));
    }
    return {};
  });
}

}  // namespace larkpin::capture_folder
