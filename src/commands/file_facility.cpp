#include "commands/file_facility.h"

#include "commands/app.h"

namespace larkpin::commands {

namespace {

// Holds no state, so one instance can serve callers on several threads. An operation that is pure
// in the interface and has no override here leaves this class abstract, and the static instance
// below then no longer compiles.
class NoFileSystem final : public platform::FileSystem {
 public:
  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing(const std::filesystem::path&,
                                                                                 platform::WriteMode) override {
    return refused();
  }
  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading(const std::filesystem::path&,
                                                                                 platform::LinkPolicy) override {
    return refused();
  }
  // No root is ever handed out here, so the calls that work beneath a FolderRoot refuse without
  // looking at the one they are given.
  std::expected<platform::FolderRoot, IoError> open_folder(const std::filesystem::path&) override { return refused(); }
  std::expected<std::filesystem::path, IoError> path_now(const platform::FolderRoot&) override { return refused(); }
  std::expected<std::unique_ptr<platform::ReadableFile>, IoError> open_for_reading_beneath(
      const platform::FolderRoot&, const std::filesystem::path&, platform::LinkPolicy) override {
    return refused();
  }
  std::expected<std::unique_ptr<platform::WritableFile>, IoError> open_for_writing_beneath(
      const platform::FolderRoot&, const std::filesystem::path&, platform::WriteMode) override {
    return refused();
  }
  platform::IoResult rename_replacing_beneath(const platform::FolderRoot&, const std::filesystem::path&,
                                              const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult remove_file_beneath(const platform::FolderRoot&, const std::filesystem::path&) override {
    return refused();
  }
  std::expected<platform::EntryKind, IoError> entry_kind_beneath(const platform::FolderRoot&,
                                                                 const std::filesystem::path&) override {
    return refused();
  }
  // An error rather than an empty list, so a caller can tell a folder that was not read from one
  // with no entries.
  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory_beneath(
      const platform::FolderRoot&, const std::filesystem::path&) override {
    return refused();
  }
  std::expected<platform::FolderRoot, IoError> open_folder_beneath(const platform::FolderRoot&,
                                                                   const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult create_directory_beneath(const platform::FolderRoot&, const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult sync_directory_beneath(const platform::FolderRoot&, const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult create_directories(const std::filesystem::path&) override { return refused(); }
  platform::IoResult rename_replacing(const std::filesystem::path&, const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult remove_file(const std::filesystem::path&) override { return refused(); }
  // Answers with the error even for a path that does not exist; absence is not reported as a kind
  // of entry.
  std::expected<platform::EntryKind, IoError> entry_kind(const std::filesystem::path&) override { return refused(); }
  std::expected<std::vector<platform::DirectoryEntry>, IoError> list_directory(const std::filesystem::path&) override {
    return refused();
  }
  // Refuses before looking at the path, so nothing is removed and a tree that is already gone gets
  // the same error.
  platform::IoResult remove_tree(const std::filesystem::path&) override { return refused(); }
  std::expected<platform::RemovalOutcome, IoError> remove_beneath(const platform::FolderRoot&,
                                                                  const std::filesystem::path&,
                                                                  platform::EntryKind) override {
    return refused();
  }
  std::expected<std::chrono::system_clock::time_point, IoError> last_modified(const std::filesystem::path&) override {
    return refused();
  }
  platform::IoResult sync_directory(const std::filesystem::path&) override { return refused(); }

 private:
  // The return type names only the error side, which is why one function serves every override:
  // std::unexpected<IoError> converts to an expected of a file, a list or a time alike. Each call
  // builds a fresh error.
  static std::unexpected<IoError> refused() { return std::unexpected(IoError::from_text("no file system facility")); }
};

}  // namespace

platform::FileSystem& file_system(App& app) {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program exits, so the reference returned below does not dangle.
  static NoFileSystem none;
  // Both branches are lvalues, so the result refers to the shell's object or to the static one and
  // nothing is copied. The caller gets a reference and no ownership.
  return app.shell().files ? *app.shell().files : none;
}

}  // namespace larkpin::commands
