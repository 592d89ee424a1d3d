#include "commands/settings.h"

#include <array>
#include <system_error>

#include "base/utf8_lossy.h"
#include "commands/app.h"
#include "commands/args.h"
#include "commands/file_facility.h"
#include "commands/text_paths.h"
#include "platform/file_io/atomic_write.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::commands {

namespace fs = std::filesystem;

namespace {
using capture_records::word;

SettingsError io_failed(std::string message) { return SettingsError{std::string(kSettingsIoFailed), std::move(message)}; }
}  // namespace

json::WriteResult write_json(json::Writer& w, const SettingsView& v) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("captureMode", word(v.capture_mode)); !r) return r;
  if (auto r = w.field_bool("captureAudio", v.capture_audio); !r) return r;
  if (auto r = w.field("captureRoot", v.capture_root); !r) return r;
  if (auto r = w.field("clipLength", word(v.clip_length)); !r) return r;
  if (auto r = w.field("defaultCaptureRoot", v.default_capture_root); !r) return r;
  if (auto r = w.field_bool("deleteAfterUpload", v.delete_after_upload); !r) return r;
  if (auto r = w.field_bool("isDefaultRoot", v.is_default_root); !r) return r;
  if (auto r = w.field("startDelay", word(v.start_delay)); !r) return r;
  return w.end_object();
}

// ---- reading settings.json -------------------------------------------------

namespace {

constexpr std::array<std::string_view, 6> kKeys{"captureMode",       "captureAudio", "captureRoot",
                                                "clipLength",        "deleteAfterUpload", "startDelay"};

json::Result<void> read_field(json::Deserializer& d, std::size_t index, StoredSettings& s) {
  switch (index) {
    case 0: return capture_records::read_json(d, s.capture_mode);
    case 1: return json::read_into(d, s.capture_audio);
    case 2: {
      std::optional<std::string> root;
      if (auto r = json::read_into(d, root); !r) return r;
      // The system would take the root only up to its NUL, another folder
      // than the one stored: the value is invalid like one of a wrong type.
      if (root && root->find('\0') != std::string::npos)
        return std::unexpected(json::errors::custom(std::string(kNulInPathReason)));
      if (root) s.capture_root = fs::path(*root);
      else s.capture_root.reset();
      return {};
    }
    case 3: return capture_records::read_json(d, s.clip_length);
    case 4: return json::read_into(d, s.delete_after_upload);
    default: return capture_records::read_json(d, s.start_delay);
  }
}

// Every field has a default: missing keys and missing trailing array values
// keep it; unknown keys are skipped; a known key twice fails.
class SettingsVisitor final : public json::StructVisitor {
 public:
  explicit SettingsVisitor(StoredSettings& out) : out_(out) {}

  json::Result<void> visit_map(json::MapAccess& map) override {
    std::array<bool, 6> seen{};
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) return {};
      std::size_t index = kKeys.size();
      for (std::size_t k = 0; k < kKeys.size(); ++k)
        if (kKeys[k] == **key) index = k;
      if (index == kKeys.size()) {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      if (seen[index]) return std::unexpected(json::errors::duplicate_field(kKeys[index]));
      seen[index] = true;
      StoredSettings& out = out_;
      if (auto r = map.next_value([&](json::Deserializer& d) { return read_field(d, index, out); }); !r) return r;
    }
  }

  json::Result<void> visit_seq(json::SeqAccess& seq) override {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      StoredSettings& out = out_;
      auto had = seq.next_element([&](json::Deserializer& d) { return read_field(d, k, out); });
      if (!had) return std::unexpected(had.error());
      if (!*had) return {};
    }
    return {};
  }

 private:
  StoredSettings& out_;
};

}  // namespace

json::Result<StoredSettings> parse_stored_settings(std::string_view text) {
  StoredSettings out;
  auto r = json::read_text(text, [&out](json::Deserializer& d) {
    SettingsVisitor visitor(out);
    return d.read_struct("struct StoredSettings", visitor);
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

SettingsResult<std::string> settings_file_text(const StoredSettings& s) {
  std::optional<std::string> root;
  if (s.capture_root) {
    if (!is_valid_utf8_text(s.capture_root->native()))
      return std::unexpected(io_failed("path contains invalid UTF-8 characters"));
    root = s.capture_root->native();
  }
  return json::pretty_text([&](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.field("captureMode", word(s.capture_mode)); !r) return r;
    if (auto r = w.field_bool("captureAudio", s.capture_audio); !r) return r;
    if (root) {
      if (auto r = w.field("captureRoot", *root); !r) return r;
    } else if (auto r = w.field_null("captureRoot"); !r) {
      return r;
    }
    if (auto r = w.field("clipLength", word(s.clip_length)); !r) return r;
    if (auto r = w.field_bool("deleteAfterUpload", s.delete_after_upload); !r) return r;
    if (auto r = w.field("startDelay", word(s.start_delay)); !r) return r;
    return w.end_object();
  });
}

// ---- folders and files -----------------------------------------------------

SettingsResult<fs::path> app_data_dir(App& app) {
  if (!app.shell().paths) return std::unexpected(io_failed("unknown path"));
  auto dir = app.shell().paths->app_data_dir();
  if (!dir) return std::unexpected(io_failed(dir.error()));
  return *dir;
}

SettingsResult<fs::path> settings_file_path(App& app) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return *dir / "settings.json";
}

SettingsResult<fs::path> default_capture_root(App& app) {
  auto dir = app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return *dir / "captures";
}

SettingsResult<void> save_settings(App& app, const StoredSettings& settings) {
  auto file = settings_file_path(app);
  if (!file) return std::unexpected(file.error());
  platform::FileSystem& files = file_system(app);
  if (auto r = files.create_directories(file->parent_path()); !r) return std::unexpected(io_failed(r.error().message));
  auto text = settings_file_text(settings);
  if (!text) return std::unexpected(text.error());
  // The capture folder's writer: a crash or a full disk during a save leaves
  // the previous settings.json whole, never an empty or cut-off one.
  auto written = platform::write_file_atomically(files, *file, kSettingsTemporaryExtension,
                                                 [&text](json::Sink& sink) { return sink.write_all(*text); });
  if (!written) return std::unexpected(io_failed(written.error().message));
  return {};
}

// ---- the manager -------------------------------------------------------------

namespace {
// An absolute root is kept exactly as given. A relative one becomes the folder
// it names now, whatever folder the program is started from next: its "."
// components and a trailing separator name nothing and go; a ".." stays, since
// after a link it need not lead to the lexical parent.
std::expected<fs::path, std::error_code> absolute_root(const fs::path& root) {
  if (root.is_absolute()) return root;
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  if (ec) return std::unexpected(ec);
  fs::path tidy;
  for (const auto& part : absolute) {
    if (part == "." || part.empty()) continue;
    tidy /= part;
  }
  return tidy;
}
}  // namespace

void SettingsManager::load(App& app) {
  auto file = settings_file_path(app);
  if (!file) return;
  // A folder or FIFO under the name reads as a failure like a missing file.
  auto text = platform::read_whole_file(file_system(app), *file, platform::LinkPolicy::Follow, kMaxSettingsFileBytes);
  if (!text || !is_valid_utf8_text(*text)) return;
  auto parsed = parse_stored_settings(*text);
  if (!parsed) return;
  // A relative root (written by hand, or by an earlier build) would give every
  // capture a relative folder, which the capture commands refuse. One that
  // names no folder from here (an empty one) fails the file as a bad value does.
  if (parsed->capture_root) {
    auto absolute = absolute_root(*parsed->capture_root);
    if (!absolute) return;
    parsed->capture_root = std::move(*absolute);
  }
  std::lock_guard lock(mutex_);
  settings_ = std::move(*parsed);
}

SettingsResult<fs::path> SettingsManager::effective_capture_root(App& app) const {
  std::optional<fs::path> root;
  {
    std::lock_guard lock(mutex_);
    root = settings_.capture_root;
  }
  if (root) return *root / "captures";
  return default_capture_root(app);
}

SettingsResult<SettingsView> SettingsManager::view(App& app) const {
  StoredSettings copy = stored();
  auto default_root = default_capture_root(app);
  if (!default_root) return std::unexpected(default_root.error());
  SettingsView v;
  v.capture_mode = copy.capture_mode;
  v.capture_audio = copy.capture_audio;
  v.capture_root = path_text(copy.capture_root ? *copy.capture_root / "captures" : *default_root);
  v.clip_length = copy.clip_length;
  v.default_capture_root = path_text(*default_root);
  v.delete_after_upload = copy.delete_after_upload;
  v.is_default_root = !copy.capture_root.has_value();
  v.start_delay = copy.start_delay;
  return v;
}

CaptureMode SettingsManager::capture_mode() const {
  std::lock_guard lock(mutex_);
  return settings_.capture_mode;
}
bool SettingsManager::capture_audio() const {
  std::lock_guard lock(mutex_);
  return settings_.capture_audio;
}
bool SettingsManager::delete_after_upload() const {
  std::lock_guard lock(mutex_);
  return settings_.delete_after_upload;
}
ClipTiming SettingsManager::clip_timing() const {
  std::lock_guard lock(mutex_);
  switch (settings_.clip_length) {
    case ClipLength::Short: return ClipTiming{600, 800};
    case ClipLength::Normal: return ClipTiming{600, 1600};
    case ClipLength::Long: return ClipTiming{600, 2600};
  }
  return ClipTiming{};
}
StoredSettings SettingsManager::stored() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

SettingsResult<void> SettingsManager::save_serialised(App& app, const StoredSettings& copy, std::uint64_t generation) {
  std::lock_guard lock(save_mutex_);
  // A newer record was written meanwhile; it already holds this change.
  if (generation <= saved_generation_) return {};
  auto saved = save_settings(app, copy);
  if (saved) saved_generation_ = generation;
  return saved;
}

template <class Store>
SettingsResult<SettingsView> SettingsManager::apply(App& app, Store store) {
  StoredSettings copy;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    store(settings_);
    generation = ++generation_;
    copy = settings_;
  }
  if (auto saved = save_serialised(app, copy, generation); !saved) return std::unexpected(saved.error());
  return view(app);
}

SettingsResult<SettingsView> SettingsManager::set_capture_mode(App& app, CaptureMode mode) {
  return apply(app, [mode](StoredSettings& s) { s.capture_mode = mode; });
}
SettingsResult<SettingsView> SettingsManager::set_capture_audio(App& app, bool enabled) {
  return apply(app, [enabled](StoredSettings& s) { s.capture_audio = enabled; });
}
SettingsResult<SettingsView> SettingsManager::set_clip_length(App& app, ClipLength length) {
  return apply(app, [length](StoredSettings& s) { s.clip_length = length; });
}
SettingsResult<SettingsView> SettingsManager::set_start_delay(App& app, StartDelay delay) {
  return apply(app, [delay](StoredSettings& s) { s.start_delay = delay; });
}
SettingsResult<SettingsView> SettingsManager::set_delete_after_upload(App& app, bool value) {
  return apply(app, [value](StoredSettings& s) { s.delete_after_upload = value; });
}

namespace {
// Creates the probe file afresh, then removes it; a failed removal is
// ignored. A leftover probe is replaced; a link, FIFO or folder under its
// name is neither followed nor opened and fails the probe (create_fresh_file).
bool write_probe(platform::FileSystem& files, const fs::path& folder) {
  fs::path probe = folder / kWriteProbeName;
  auto file = platform::create_fresh_file(files, probe);
  if (!file) return false;
  file->reset();
  (void)files.remove_file(probe);
  return true;
}
}  // namespace

SettingsResult<SettingsView> SettingsManager::set_capture_root(App& app, std::optional<fs::path> root,
                                                               bool capture_running) {
  if (capture_running) return std::unexpected(SettingsError{std::string(kCaptureRunning), std::string(kCaptureRunningMessage)});
  if (root) {
    // A path cut at its NUL would name another folder than the one given.
    if (platform::holds_nul(*root))
      return std::unexpected(SettingsError{std::string(kInvalidCaptureRoot), std::string(kRootNotFoundMessage)});
    auto absolute = absolute_root(*root);
    std::error_code ec;
    if (!absolute || !fs::is_directory(*absolute, ec))
      return std::unexpected(SettingsError{std::string(kInvalidCaptureRoot), std::string(kRootNotFoundMessage)});
    root = std::move(*absolute);
    if (!write_probe(file_system(app), *root))
      return std::unexpected(SettingsError{std::string(kInvalidCaptureRoot), std::string(kRootNotWritableMessage)});
  }
  return apply(app, [&root](StoredSettings& s) { s.capture_root = root; });
}

SettingsResult<SettingsView> settings_view(App& app) { return app.state<SettingsManager>().view(app); }

}  // namespace larkpin::commands
