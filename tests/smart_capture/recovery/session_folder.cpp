/*
 * Builds a session folder in two stages: screenshot files go to disk as soon as their records are
 * made, while the records gather in memory until write_journal turns them all into text. A test
 * can therefore edit, drop or add records in between, and the recorded hashes still describe the
 * bytes first written. The folder must be set before the first asset is added, since that already
 * writes below it.
 */
#include "smart_capture/recovery/session_folder.h"

#include <openssl/sha.h>

#include <cstdio>
#include <fstream>

#include "capture_folder/sample_capture.h"

namespace larkpin::smart_capture::testing {

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  // Two hex digits and the null that snprintf adds.
  char buffer[3];
  for (unsigned char b : digest) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    hex += buffer;
  }
  return hex;
}

}  // namespace

capture_records::NativeAsset SessionFolderBuilder::add_asset(std::uint64_t images_before, const std::string& bytes) {
  capture_records::NativeAsset a = sample_asset(images_before);
  std::filesystem::create_directories(folder / "assets");
  write_file(folder / a.file_path, bytes);
  // The hash is of the bytes just written, so asset(1) records the SHA-256 of png-1 and a later
  // change to the file no longer matches.
  a.sha256 = sha256_hex(bytes);
  return a;
}

void SessionFolderBuilder::started() {
  auto record = session_started_record();
  auto& started = std::get<capture_records::SessionStarted>(record.value);
  started.session_id = session_id;
  started.project_id = "project-" + session_id;
  records.push_back(record);
}

void SessionFolderBuilder::asset(std::uint64_t images_before) {
  capture_records::JournalRecord record;
  record.value = capture_records::AssetCommitted{add_asset(images_before, "png-" + std::to_string(images_before)), 0};
  records.push_back(std::move(record));
}

void SessionFolderBuilder::step(std::uint32_t index, capture_records::NativeStepType type,
                                std::uint64_t occurred_at_ms) {
  capture_records::NativeStep step;
  char id[32];
  std::snprintf(id, sizeof id, "step-%04u", index);
  step.id = id;
  step.index = index;
  // Step n joins image n to image n + 1, so step 0 runs from the first image to the second.
  step.before_asset_id = capture_records::asset_id(index);
  step.after_asset_id = capture_records::asset_id(index + 1);
  step.step_type = type;
  step.trigger.occurred_at_ms = occurred_at_ms;
  step.trigger.label = "Click";
  capture_records::JournalRecord record;
  record.value = capture_records::StepCommitted{step};
  records.push_back(std::move(record));
}

void SessionFolderBuilder::state(capture_records::SessionStatus status) {
  capture_records::JournalRecord record;
  record.value = capture_records::StateChanged{status};
  records.push_back(std::move(record));
}

void SessionFolderBuilder::write_journal(const std::string& extra) {
  std::filesystem::create_directories(folder);
  std::string text;
  for (const auto& r : records) text += capture_records::journal_line(r);
  write_file(folder / "journal.jsonl", text + extra);
}

}  // namespace larkpin::smart_capture::testing
