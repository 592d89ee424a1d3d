#pragma once
// Loads the video media module from one absolute path, never through the
// dynamic loader's search (LD_LIBRARY_PATH and the like), and refuses a
// module of another version.

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/media_module.h"

namespace larkpin::platform::linux_media_module {

// The module in the running program's own folder (/proc/self/exe's); empty
// when the program's file cannot be told, which no load accepts.
std::filesystem::path module_beside_program();

class MediaModuleLoader final : public MediaModule {
 public:
  // A relative path is answered as a missing module at each load.
  explicit MediaModuleLoader(std::filesystem::path module_file) : module_file_(std::move(module_file)) {}
  std::expected<MediaFacilities, MediaModuleError> load() override;

 private:
  const std::filesystem::path module_file_;
  std::mutex mutex_;  // held through a load: a second caller waits for the first one's module
  std::optional<MediaFacilities> loaded_;
};

}  // namespace larkpin::platform::linux_media_module
