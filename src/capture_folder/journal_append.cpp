#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/file_bound_checks.h"
#include "platform/file_io/file_sinks.h"

namespace larkpin::capture_folder {

WriteOutcome append_journal_record(platform::FileSystem& files, const platform::PathBeneath& journal,
                                   const capture_records::JournalRecord& record,
                                   const capture_records::CaptureFileBounds& bounds) {
  // The whole line is formed first and goes out in one write, so the journal
  // never holds a line that was interleaved or cut anywhere but at its end.
  const std::string line = capture_records::journal_line(record);

  auto file = files.open_for_writing_beneath(journal.folder, journal.relative, platform::WriteMode::AppendSoleName);
  if (!file) return std::unexpected(capture_error_from_io(file.error()));

  auto length_before = (*file)->size_bytes();
  if (!length_before) return std::unexpected(capture_error_from_io(length_before.error()));
  if (auto refused = journal_line_refusal(record, *length_before, line.size(), bounds.journal_bytes))
    return std::unexpected(capture_error_from_io(std::move(*refused)));

  platform::FileSink sink(**file);
  if (auto r = sink.write_all(line); !r) {
    // A line cut short would join the next record into one unreadable line
    // in the middle of the journal; cutting it back keeps every line whole.
    // When even that fails the fragment stays last, where replay skips it.
    (void)(*file)->truncate(*length_before);
    return std::unexpected(capture_error_from_io(r.error()));
  }
  if (auto r = (*file)->sync_data(); !r) return std::unexpected(capture_error_from_io(r.error()));
  return {};
}

}  // namespace larkpin::capture_folder
