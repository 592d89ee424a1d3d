#pragma once
// A file system that passes every call to a real one and fails the calls a
// test arms, the way a full disk or a failing device would: writes cut short
// at a byte budget, syncs, renames, opens, truncations, reads, folder
// creations and removals refused. It records the folders it synced, and
// every step that makes a file durable in the order they came.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace larkpin::fakes {

class FakeFileSystem final : public platform::FileSystem {
 public:
  // os_code 0 for a fault means "the call accepted nothing" (a zero-byte
  // write); otherwise the call fails with that error number.
  struct Faults {
    std::optional<std::size_t> write_budget_bytes;  // bytes accepted before writes fail
    int write_os_code = ENOSPC;
    int interrupted_writes = 0;                     // the next N writes report EINTR first
    std::optional<int> sync_os_code;
    // Set: sync_os_code fails the syncs of this one file alone (its whole
    // path as opened), so the files written after it still reach the disk.
    std::optional<std::filesystem::path> sync_only_of;
    std::optional<int> sync_directory_os_code;
    std::optional<int> rename_os_code;
    std::optional<int> open_for_writing_os_code;
    std::optional<int> truncate_os_code;
    std::optional<int> read_os_code;
    std::optional<int> open_for_reading_os_code;   // e.g. EACCES, which a test run as root cannot meet
    std::optional<int> entry_kind_os_code;
    // Set: entry_kind_os_code, open_for_reading_os_code, read_os_code and
    // list_directory_os_code fail the calls of this one path alone (its
    // whole path as asked for).
    std::optional<std::filesystem::path> reads_only_of;
    std::optional<int> create_directories_os_code;
    std::optional<int> remove_os_code;             // of a file or a folder, whole or beneath another
    // Set: this many removals succeed and every later one fails with
    // remove_os_code, or EIO without one, as a removal cut short would end.
    std::optional<std::size_t> removals_before_fault;
    std::optional<int> list_directory_os_code;
    std::size_t read_chunk_limit_bytes = 0;          // > 0: reads return at most this many bytes
  };

  explicit FakeFileSystem(platform::FileSystem& real) : real_(real) {}

  Faults faults;
  std::size_t bytes_written = 0;
  std::size_t write_calls = 0;
  std::size_t sync_calls = 0;
  std::size_t largest_read_request_bytes = 0;
  std::size_t bytes_read = 0;  // what the reads of open files returned, in all
  std::size_t removal_calls = 0;  // of every kind, those refused included
  std::vector<std::filesystem::path> renamed_to;
  // Every path asked for, opened or not; one beneath a folder as the
  // folder's path and the name.
  std::vector<std::filesystem::path> opened_for_reading;
  std::vector<std::filesystem::path> synced_directories;  // sync_directory only, not those of renames
  // "sync <file>" for a file's data synced, "rename <target>" for a rename
  // (its folder synced with it), "sync folder <folder>": the ones that
  // succeeded, in order, so that a test can tell what reached the disk first.
  std::vector<std::string> durable_steps;
  // A clip's file is synced on the recorder's finishing thread while the
  // caller writes its list.
  std::mutex notes_mutex_;
  // Runs as a read's open starts, after the caller made whatever checks it
  // makes: a test changes the tree here the way another process could.
  std::function<void()> before_open_for_reading;
  // Runs as each read of an open file starts: a test grows the file here the
  // way a writer could while it is read.
  std::function<void()> before_read;
  // Runs as every call of the file system starts, given the call's name: a
  // test changes the tree here at whichever moment of a road it wants.
  std::function<void(std::string_view call)> before_call;
  // The files whose syncs succeed without reaching the disk: the side of a
  // benchmark that shows what a sync costs.
  std::function<bool(const std::filesystem::path& file)> passes_over_sync;

  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing(
      const std::filesystem::path& path, platform::WriteMode mode) override {
    enter("open_for_writing");
    if (faults.open_for_writing_os_code) return std::unexpected(IoError::from_errno(*faults.open_for_writing_os_code));
    auto file = real_.open_for_writing(path, mode);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<File>(*this, std::move(*file), path);
  }

  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading(
      const std::filesystem::path& path, platform::LinkPolicy links) override {
    enter("open_for_reading");
    opened_for_reading.push_back(path);
    if (before_open_for_reading) before_open_for_reading();
    if (faults.open_for_reading_os_code && reads_fail(path)) {
      return std::unexpected(IoError::from_errno(*faults.open_for_reading_os_code));
    }
    auto file = real_.open_for_reading(path, links);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<Reader>(*this, std::move(*file), path);
  }

  std::expected<platform::FolderRoot, IoError> open_folder(const std::filesystem::path& path) override {
    enter("open_folder");
    return real_.open_folder(path);
  }

  std::expected<std::filesystem::path, IoError> path_now(const platform::FolderRoot& folder) override {
    enter("path_now");
    return real_.path_now(folder);
  }

  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative, platform::LinkPolicy links) override {
    enter("open_for_reading_beneath");
    opened_for_reading.push_back((folder / relative).whole());
    if (before_open_for_reading) before_open_for_reading();
    if (faults.open_for_reading_os_code && reads_fail((folder / relative).whole())) {
      return std::unexpected(IoError::from_errno(*faults.open_for_reading_os_code));
    }
    auto file = real_.open_for_reading_beneath(folder, relative, links);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<Reader>(*this, std::move(*file), (folder / relative).whole());
  }

  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative, platform::WriteMode mode) override {
    enter("open_for_writing_beneath");
    if (faults.open_for_writing_os_code) return std::unexpected(IoError::from_errno(*faults.open_for_writing_os_code));
    auto file = real_.open_for_writing_beneath(folder, relative, mode);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<File>(*this, std::move(*file), (folder / relative).whole());
  }

  platform::IoResult rename_replacing_beneath(const platform::FolderRoot& folder, const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    enter("rename_replacing_beneath");
    if (faults.rename_os_code) return std::unexpected(IoError::from_errno(*faults.rename_os_code));
    renamed_to.push_back((folder / to).whole());
    return noted("rename " + (folder / to).whole().string(), real_.rename_replacing_beneath(folder, from, to));
  }

  platform::IoResult remove_file_beneath(const platform::FolderRoot& folder,
                                         const std::filesystem::path& relative) override {
    enter("remove_file_beneath");
    if (auto refused = removal_fault()) return std::unexpected(std::move(*refused));
    return real_.remove_file_beneath(folder, relative);
  }

  std::expected<platform::EntryKind, IoError> entry_kind_beneath(const platform::FolderRoot& folder,
                                                                 const std::filesystem::path& relative) override {
    enter("entry_kind_beneath");
    if (faults.entry_kind_os_code && reads_fail((folder / relative).whole())) {
      return std::unexpected(IoError::from_errno(*faults.entry_kind_os_code));
    }
    return real_.entry_kind_beneath(folder, relative);
  }

  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory_beneath(
      const platform::FolderRoot& folder, const std::filesystem::path& relative) override {
    enter("list_directory_beneath");
    if (faults.list_directory_os_code && reads_fail((folder / relative).whole())) {
      return std::unexpected(IoError::from_errno(*faults.list_directory_os_code));
    }
    return real_.list_directory_beneath(folder, relative);
  }

  platform::IoResult rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    enter("rename_replacing");
    if (faults.rename_os_code) return std::unexpected(IoError::from_errno(*faults.rename_os_code));
    renamed_to.push_back(to);
    return noted("rename " + to.string(), real_.rename_replacing(from, to));
  }

  std::expected<platform::FolderRoot, IoError> open_folder_beneath(const platform::FolderRoot& folder,
                                                                   const std::filesystem::path& relative) override {
    enter("open_folder_beneath");
    return real_.open_folder_beneath(folder, relative);
  }

  platform::IoResult create_directory_beneath(const platform::FolderRoot& folder,
                                              const std::filesystem::path& relative) override {
    enter("create_directory_beneath");
    if (faults.create_directories_os_code) return std::unexpected(IoError::from_errno(*faults.create_directories_os_code));
    return real_.create_directory_beneath(folder, relative);
  }

  platform::IoResult sync_directory_beneath(const platform::FolderRoot& folder,
                                            const std::filesystem::path& relative) override {
    enter("sync_directory_beneath");
    if (faults.sync_directory_os_code) return std::unexpected(IoError::from_errno(*faults.sync_directory_os_code));
    const std::filesystem::path whole = relative.empty() ? folder.path : folder.path / relative;
    synced_directories.push_back(whole);
    return noted("sync folder " + whole.string(), real_.sync_directory_beneath(folder, relative));
  }

  platform::IoResult create_directories(const std::filesystem::path& path) override {
    enter("create_directories");
    if (faults.create_directories_os_code) return std::unexpected(IoError::from_errno(*faults.create_directories_os_code));
    return real_.create_directories(path);
  }

  platform::IoResult remove_file(const std::filesystem::path& path) override {
    enter("remove_file");
    if (auto refused = removal_fault()) return std::unexpected(std::move(*refused));
    return real_.remove_file(path);
  }

  std::expected<platform::EntryKind, IoError> entry_kind(const std::filesystem::path& path) override {
    enter("entry_kind");
    if (faults.entry_kind_os_code && reads_fail(path)) return std::unexpected(IoError::from_errno(*faults.entry_kind_os_code));
    return real_.entry_kind(path);
  }

  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory(
      const std::filesystem::path& path) override {
    enter("list_directory");
    if (faults.list_directory_os_code && reads_fail(path)) {
      return std::unexpected(IoError::from_errno(*faults.list_directory_os_code));
    }
    return real_.list_directory(path);
  }

  platform::IoResult remove_tree(const std::filesystem::path& path) override {
    enter("remove_tree");
    if (auto refused = removal_fault()) return std::unexpected(std::move(*refused));
    return real_.remove_tree(path);
  }

  std::expected<platform::RemovalOutcome, IoError> remove_beneath(const platform::FolderRoot& folder,
                                                                  const std::filesystem::path& relative,
                                                                  platform::EntryKind kind) override {
    enter("remove_beneath");
    if (auto refused = removal_fault()) return std::unexpected(std::move(*refused));
    return real_.remove_beneath(folder, relative, kind);
  }

  std::expected<std::chrono::system_clock::time_point, IoError> last_modified(
      const std::filesystem::path& path) override {
    enter("last_modified");
    return real_.last_modified(path);
  }

  platform::IoResult sync_directory(const std::filesystem::path& path) override {
    enter("sync_directory");
    if (faults.sync_directory_os_code) return std::unexpected(IoError::from_errno(*faults.sync_directory_os_code));
    synced_directories.push_back(path);
    return noted("sync folder " + path.string(), real_.sync_directory(path));
  }

 private:
  void enter(std::string_view call) {
    if (before_call) before_call(call);
  }

  bool reads_fail(const std::filesystem::path& path) const { return !faults.reads_only_of || *faults.reads_only_of == path; }

  std::optional<IoError> removal_fault() {
    ++removal_calls;
    if (faults.removals_before_fault) {
      if (*faults.removals_before_fault > 0) {
        --*faults.removals_before_fault;
        return std::nullopt;
      }
      return IoError::from_errno(faults.remove_os_code.value_or(EIO));
    }
    if (faults.remove_os_code) return IoError::from_errno(*faults.remove_os_code);
    return std::nullopt;
  }

  platform::IoResult noted(std::string step, platform::IoResult result) {
    std::lock_guard lock(notes_mutex_);
    if (result) durable_steps.push_back(std::move(step));
    return result;
  }

  // A file's sync, failed as the faults say, passed over as asked, or passed
  // on and noted.
  template <typename Sync>
  platform::IoResult file_sync(const std::filesystem::path& file, Sync sync) {
    {
      std::lock_guard lock(notes_mutex_);
      ++sync_calls;
    }
    if (faults.sync_os_code && (!faults.sync_only_of || *faults.sync_only_of == file)) return fault(*faults.sync_os_code);
    if (passes_over_sync && passes_over_sync(file)) return {};
    return noted("sync " + file.string(), sync());
  }

  static std::unexpected<IoError> fault(int os_code) {
    return std::unexpected(os_code == 0 ? IoError::write_zero() : IoError::from_errno(os_code));
  }

  class File final : public platform::WritableFile {
   public:
    File(FakeFileSystem& owner, std::unique_ptr<platform::WritableFile> real, std::filesystem::path path)
        : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}

    std::expected<std::size_t, IoError> write(std::span<const char> bytes) override {
      Faults& f = owner_.faults;
      ++owner_.write_calls;
      if (f.interrupted_writes > 0) {
        --f.interrupted_writes;
        return std::unexpected(IoError::from_errno(EINTR));
      }
      if (f.write_budget_bytes) {
        std::size_t left = *f.write_budget_bytes - std::min(*f.write_budget_bytes, owner_.bytes_written);
        if (left == 0) {
          if (f.write_os_code == 0) return 0;
          return fault(f.write_os_code);
        }
        bytes = bytes.first(std::min(bytes.size(), left));
      }
      auto written = real_->write(bytes);
      if (written) owner_.bytes_written += *written;
      return written;
    }
    platform::IoResult sync_all() override { return owner_.file_sync(path_, [&] { return real_->sync_all(); }); }
    platform::IoResult sync_data() override { return owner_.file_sync(path_, [&] { return real_->sync_data(); }); }
    std::expected<std::uint64_t, IoError> size_bytes() override { return real_->size_bytes(); }
    std::expected<platform::FileIdentity, IoError> identity() override { return real_->identity(); }
    platform::IoResult truncate(std::uint64_t length_bytes) override {
      if (owner_.faults.truncate_os_code) return fault(*owner_.faults.truncate_os_code);
      return real_->truncate(length_bytes);
    }

   private:
    FakeFileSystem& owner_;
    std::unique_ptr<platform::WritableFile> real_;
    std::filesystem::path path_;
  };

  class Reader final : public platform::ReadableFile {
   public:
    Reader(FakeFileSystem& owner, std::unique_ptr<platform::ReadableFile> real, std::filesystem::path path)
        : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}

    std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
      if (owner_.before_read) owner_.before_read();
      const Faults& f = owner_.faults;
      if (f.read_os_code && owner_.reads_fail(path_)) return fault(*f.read_os_code);
      owner_.largest_read_request_bytes = std::max(owner_.largest_read_request_bytes, buffer.size());
      if (f.read_chunk_limit_bytes > 0) buffer = buffer.first(std::min(buffer.size(), f.read_chunk_limit_bytes));
      auto read = real_->read(buffer);
      if (read) owner_.bytes_read += *read;
      return read;
    }
    std::expected<std::uint64_t, IoError> size_bytes() override { return real_->size_bytes(); }
    platform::IoResult seek_to(std::uint64_t offset_bytes) override { return real_->seek_to(offset_bytes); }
    platform::IoResult sync_data() override { return owner_.file_sync(path_, [&] { return real_->sync_data(); }); }

   private:
    FakeFileSystem& owner_;
    std::unique_ptr<platform::ReadableFile> real_;
    std::filesystem::path path_;
  };

  platform::FileSystem& real_;
};

}  // namespace larkpin::fakes
