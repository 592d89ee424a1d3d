#pragma once
// The accessibility probe, the input monitor, the application host and a
// journal that can be made to fail, as scripted doubles for the session code.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "capture_backend/backend_ports.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::fakes {

class FakeCaptureProbe final : public capture_backend::ElementProbe {
 public:
  using UiElement = capture_backend::UiElement;
  // The process id that plays the application itself; elements carrying it belong to no target.
  static constexpr std::uint32_t kOwnProcessId = 4242;

  // Only changes what available() says; the lookups go on answering from the script.
  bool reachable = true;
  void set_focused(std::optional<UiElement> element) {
    std::lock_guard lock(mutex_);
    focused_ = std::move(element);
  }
  void set_element_at(std::function<std::optional<UiElement>(double, double)> lookup) {
    std::lock_guard lock(mutex_);
    element_at_ = std::move(lookup);
  }

  bool available() override { return reachable; }
  std::optional<UiElement> focused_element() override {
    std::lock_guard lock(mutex_);
    return focused_;
  }
  std::optional<UiElement> element_at_point(double x, double y) override {
    std::lock_guard lock(mutex_);
    // Without a scripted lookup there is no element anywhere. The lookup runs under the lock, so
    // it must not call back into this probe.
    return element_at_ ? element_at_(x, y) : std::nullopt;
  }
  bool element_belongs_to_target(const capture_backend::ResolvedTarget& target,
                                 const std::optional<UiElement>& element) override {
    // The order of the checks matters. An element that is missing or has no process id counts as
    // belonging, so missing knowledge excludes nothing. The own process is ruled out before the
    // display check, because a display target accepts the rest. For a window of process 7, an
    // element of process 7 belongs and one of 8 does not; on a display both do, and 4242 still
    // does not.
    if (!element || !element->process_id) return true;
    if (*element->process_id == kOwnProcessId) return false;
    if (target.kind == capture_records::TargetKind::Display) return true;
    return target.process_id == element->process_id;
  }

 private:
  std::mutex mutex_;
  std::optional<UiElement> focused_;
  std::function<std::optional<UiElement>(double, double)> element_at_;
};

// Keeps a single callback: a later start replaces the earlier one, and closing a monitor clears
// whichever is stored.
class FakeInputMonitorStarter final : public capture_backend::InputMonitorStarter {
 public:
  bool hooks_available = true;

  std::expected<std::unique_ptr<capture_backend::RunningInputMonitor>, capture_backend::CaptureError> start(
      std::function<void(const capture_backend::InputEvent&)> callback) override {
    // A refused start leaves the stored callback as it was.
    if (!hooks_available) return std::unexpected(capture_backend::CaptureError::input_monitoring_unavailable());
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return std::make_unique<Monitor>(*this);
  }
  // Delivers an event as the hook thread would; false when no monitor runs.
  bool deliver(const capture_backend::InputEvent& event) {
    std::function<void(const capture_backend::InputEvent&)> callback;
    {
      std::lock_guard lock(mutex_);
      // Copied out so that it runs without the lock. The callback may then close the monitor,
      // which takes the same mutex. It also means that close() does not wait for a delivery
      // already under way.
      callback = callback_;
    }
    if (!callback) return false;
    callback(event);
    return true;
  }
  // Goes up once per monitor, whether it was closed by a call or by its destructor.
  int closes = 0;

 private:
  class Monitor final : public capture_backend::RunningInputMonitor {
   public:
    explicit Monitor(FakeInputMonitorStarter& owner) : owner_(owner) {}
    // Dropping the monitor closes it, and that touches the starter, so the starter must outlive
    // the monitors it made.
    ~Monitor() override { close(); }
    void close() override {
      // Makes a second close do nothing: close() followed by destruction adds one to `closes`, not
      // two.
      if (closed_) return;
      closed_ = true;
      std::lock_guard lock(owner_.mutex_);
      // From here on deliver() returns false until the next start.
      owner_.callback_ = nullptr;
      ++owner_.closes;
    }

   private:
    FakeInputMonitorStarter& owner_;
    bool closed_ = false;
  };
  std::mutex mutex_;
  std::function<void(const capture_backend::InputEvent&)> callback_;
};

class FakeCaptureHost final : public smart_capture::SessionHost {
 public:
  explicit FakeCaptureHost(std::filesystem::path root) : root_(std::move(root)) {}
  // While set, asking for the capture root fails with this text instead of giving the path.
  std::optional<std::string> root_error;

  std::expected<std::filesystem::path, std::string> effective_capture_root() override {
    if (root_error) return std::unexpected(*root_error);
    // The path is handed out as given; it is neither created nor checked here.
    return root_;
  }
  void publish(const capture_records::SessionSnapshot& snapshot) override {
    {
      std::lock_guard lock(mutex_);
      published_.push_back(snapshot);
    }
    // Notified after the lock is let go, so a woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
  }
  std::vector<capture_records::SessionSnapshot> published() {
    std::lock_guard lock(mutex_);
    return published_;
  }
  // Waits (real time, bounded) until a published snapshot satisfies the test.
  std::optional<capture_records::SessionSnapshot> wait_for(
      std::function<bool(const capture_records::SessionSnapshot&)> test,
      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::optional<capture_records::SessionSnapshot> found;
    changed_.wait_for(lock, limit, [&] {
      // Scans from the oldest snapshot on each wake-up, so one published before the wait began
      // counts too, and the earliest match is returned rather than the latest.
      for (const auto& s : published_) {
        // Runs under the lock, so the test function must not call published() or publish().
        if (test(s)) {
          found = s;
          return true;
        }
      }
      return false;
    });
    // Empty when the limit passed without a match.
    return found;
  }

 private:
  std::filesystem::path root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<capture_records::SessionSnapshot> published_;
};

// Passes every call on and refuses journal appends once a test arms it: the
// first `journal_appends_left` appends succeed, later ones fail as on a full disk.
class FakeCaptureJournalFiles final : public platform::FileSystem {
 public:
  // Only a reference is kept, so the real file system must outlive this wrapper.
  explicit FakeCaptureJournalFiles(platform::FileSystem& real) : real_(real) {}
  // Counts openings of the journal, not lines written. With 2, the next two openings pass and the
  // third and later ones fail until heal(). Calling it again starts a new count.
  void fail_journal_after(int appends) {
    std::lock_guard lock(mutex_);
    appends_left_ = appends;
  }
  void heal() {
    std::lock_guard lock(mutex_);
    appends_left_.reset();
  }

  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing(const std::filesystem::path& path,
                                                                                 platform::WriteMode mode) override {
    // Asked before the real call, so a refused open does not touch the disk. The write mode is not
    // looked at: opening the journal in any mode uses up one of the count.
    if (auto refused = refused_journal_append(path)) return std::unexpected(*refused);
    return real_.open_for_writing(path, mode);
  }
  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative, platform::WriteMode mode) override {
    // Shares its count with open_for_writing, so it does not matter which of the two ways the
    // journal is opened.
    if (auto refused = refused_journal_append(relative)) return std::unexpected(*refused);
    return real_.open_for_writing_beneath(folder, relative, mode);
  }
  platform::IoResult rename_replacing_beneath(const platform::FolderRoot& folder, const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    // Renames are not counted: putting a finished file in the journal's place works even while
    // appends fail.
    return real_.rename_replacing_beneath(folder, from, to);
  }
  platform::IoResult remove_file_beneath(const platform::FolderRoot& folder,
                                         const std::filesystem::path& relative) override {
    return real_.remove_file_beneath(folder, relative);
  }
  std::expected<platform::EntryKind, IoError> entry_kind_beneath(const platform::FolderRoot& folder,
                                                                 const std::filesystem::path& relative) override {
    return real_.entry_kind_beneath(folder, relative);
  }
  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative) override {
    return real_.list_directory_beneath(folder, relative);
  }
  std::expected<platform::FolderRoot, IoError> open_folder(const std::filesystem::path& path) override {
    return real_.open_folder(path);
  }
  std::expected<std::filesystem::path, IoError> path_now(const platform::FolderRoot& folder) override {
    return real_.path_now(folder);
  }
  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading(
      const std::filesystem::path& path, platform::LinkPolicy links) override {
    // Reading is never refused, so what the journal already holds can be read back while it is
    // "full".
    return real_.open_for_reading(path, links);
  }
  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative, platform::LinkPolicy links) override {
    return real_.open_for_reading_beneath(folder, relative, links);
  }
  std::expected<platform::FolderRoot, IoError> open_folder_beneath(const platform::FolderRoot& folder,
                                                                   const std::filesystem::path& relative) override {
    return real_.open_folder_beneath(folder, relative);
  }
  platform::IoResult create_directory_beneath(const platform::FolderRoot& folder,
                                              const std::filesystem::path& relative) override {
    return real_.create_directory_beneath(folder, relative);
  }
  platform::IoResult sync_directory_beneath(const platform::FolderRoot& folder,
                                            const std::filesystem::path& relative) override {
    return real_.sync_directory_beneath(folder, relative);
  }
  platform::IoResult create_directories(const std::filesystem::path& path) override {
    return real_.create_directories(path);
  }
  platform::IoResult rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return real_.rename_replacing(from, to);
  }
  platform::IoResult remove_file(const std::filesystem::path& path) override { return real_.remove_file(path); }
  std::expected<platform::EntryKind, IoError> entry_kind(const std::filesystem::path& path) override {
    return real_.entry_kind(path);
  }
  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory(
      const std::filesystem::path& path) override {
    return real_.list_directory(path);
  }
  platform::IoResult remove_tree(const std::filesystem::path& path) override { return real_.remove_tree(path); }
  std::expected<platform::RemovalOutcome, IoError> remove_beneath(const platform::FolderRoot& folder,
                                                                  const std::filesystem::path& relative,
                                                                  platform::EntryKind kind) override {
    return real_.remove_beneath(folder, relative, kind);
  }
  std::expected<std::chrono::system_clock::time_point, IoError> last_modified(
      const std::filesystem::path& path) override {
    return real_.last_modified(path);
  }
  platform::IoResult sync_directory(const std::filesystem::path& path) override { return real_.sync_directory(path); }

 private:
  // An empty result means go on with the real call; otherwise it holds the error to return.
  std::optional<IoError> refused_journal_append(const std::filesystem::path& path) {
    // Only the last part of the path counts, so a journal in any folder draws on the same count
    // and other files are left alone.
    if (path.filename() != "journal.jsonl") return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!appends_left_) return std::nullopt;
    // The count stays at 0, so later appends fail as well. With 1 left, this opening passes and
    // brings it to 0, and the next one stops here.
    if (*appends_left_ == 0) return IoError::from_errno(ENOSPC);
    --*appends_left_;
    return std::nullopt;
  }

  platform::FileSystem& real_;
  std::mutex mutex_;
  // Empty means not armed, which differs from 0: empty lets all appends through, 0 lets none.
  std::optional<int> appends_left_;
};

}  // namespace larkpin::fakes
