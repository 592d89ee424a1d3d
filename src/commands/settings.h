#pragma once
// The settings store and settings.json: six preferences in one
// record behind the "settings lock", loaded once at start-up and written back
// after every setter. Saves are serialised: two never share settings.json.tmp
// at once, and the file always ends with the latest record stored.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "capture_records/enums.h"
#include "json/de.h"
#include "json/writer.h"
#include "commands/error_records.h"

namespace larkpin::commands {

class App;

// The three enumerations and their words are the capture records'.
using capture_records::CaptureMode;
using capture_records::ClipLength;
using capture_records::StartDelay;

struct StoredSettings {
  CaptureMode capture_mode = CaptureMode::Still;
  bool capture_audio = true;
  std::optional<std::filesystem::path> capture_root;
  ClipLength clip_length = ClipLength::Normal;
  bool delete_after_upload = true;
  StartDelay start_delay = StartDelay::None;
  bool operator==(const StoredSettings&) const = default;
};

struct SettingsView {
  CaptureMode capture_mode = CaptureMode::Still;
  bool capture_audio = true;
  std::string capture_root;
  ClipLength clip_length = ClipLength::Normal;
  std::string default_capture_root;
  bool delete_after_upload = true;
  bool is_default_root = true;
  StartDelay start_delay = StartDelay::None;
};
json::WriteResult write_json(json::Writer& w, const SettingsView& v);

struct ClipTiming {
  std::uint64_t join_window_ms = 600;
  std::uint64_t clip_length_ms = 1600;
  bool operator==(const ClipTiming&) const = default;
};

template <class T>
using SettingsResult = std::expected<T, SettingsError>;

inline constexpr std::string_view kSettingsIoFailed = "settings_io_failed";
inline constexpr std::string_view kSettingsPickerFailed = "picker_failed";
// What the page falls back to when a settings command fails in a way it cannot read.
inline constexpr std::string_view kSettingsFailed = "settings_failed";
inline constexpr std::string_view kCaptureRunning = "capture_running";
inline constexpr std::string_view kInvalidCaptureRoot = "invalid_capture_root";
inline constexpr std::string_view kCaptureRunningMessage = "녹화 중에는 저장 위치를 바꿀 수 없습니다.";
inline constexpr std::string_view kRootNotFoundMessage = "폴더를 찾을 수 없습니다. 다른 위치를 골라 주세요.";
inline constexpr std::string_view kRootNotWritableMessage = "이 폴더에 저장할 권한이 없습니다.";
inline constexpr std::string_view kWriteProbeName = ".larkpin-write-test";
inline constexpr std::string_view kSettingsTemporaryExtension = "json.tmp";
// The longest settings file read: the program writes six entries, a few
// KiB at most with the longest capture root a path can name; a longer file
// reads as a missing one.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1u << 20;

// Reads settings.json text by the settings file's reading rules.
json::Result<StoredSettings> parse_stored_settings(std::string_view text);
// The exact bytes of settings.json for a record (pretty, no final line feed).
SettingsResult<std::string> settings_file_text(const StoredSettings& settings);

SettingsResult<std::filesystem::path> app_data_dir(App& app);
SettingsResult<std::filesystem::path> settings_file_path(App& app);
SettingsResult<std::filesystem::path> default_capture_root(App& app);
// Writes the record to a fresh settings.json.tmp, syncs it and renames it
// over settings.json; a failed save removes the temporary file.
SettingsResult<void> save_settings(App& app, const StoredSettings& settings);

class SettingsManager {
 public:
  SettingsManager() = default;

  // Reads settings.json once; every failure leaves the defaults, silently.
  void load(App& app);

  SettingsResult<std::filesystem::path> effective_capture_root(App& app) const;
  SettingsResult<SettingsView> view(App& app) const;

  CaptureMode capture_mode() const;
  bool capture_audio() const;
  bool delete_after_upload() const;
  ClipTiming clip_timing() const;
  StoredSettings stored() const;

  SettingsResult<SettingsView> set_capture_mode(App& app, CaptureMode mode);
  SettingsResult<SettingsView> set_capture_audio(App& app, bool enabled);
  SettingsResult<SettingsView> set_clip_length(App& app, ClipLength length);
  SettingsResult<SettingsView> set_start_delay(App& app, StartDelay delay);
  SettingsResult<SettingsView> set_delete_after_upload(App& app, bool value);
  SettingsResult<SettingsView> set_capture_root(App& app, std::optional<std::filesystem::path> root,
                                                bool capture_running);

 private:
  template <class Store>
  SettingsResult<SettingsView> apply(App& app, Store store);
  SettingsResult<void> save_serialised(App& app, const StoredSettings& copy, std::uint64_t generation);

  mutable std::mutex mutex_;  // "settings lock"
  StoredSettings settings_;
  std::uint64_t generation_ = 0;

  std::mutex save_mutex_;  // one save at a time
  std::uint64_t saved_generation_ = 0;
};

SettingsResult<SettingsView> settings_view(App& app);

}  // namespace larkpin::commands
