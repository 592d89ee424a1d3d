#include "platform/linux/media_module/media_module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "platform/linux/media_module/media_module_entry.h"

namespace larkpin::platform::linux_media_module {

namespace {

MediaModuleError failure(MediaModuleFailure kind, const std::filesystem::path& module, std::string detail = {}) {
  return MediaModuleError{kind, module, std::move(detail), 0, kMediaModuleVersion};
}

std::string loader_text() {
  const char* text = ::dlerror();
  return text ? text : "";
}

// The module's record, or why there is none. The handle stays open only
// for a module that is kept.
std::expected<MediaFacilities, MediaModuleError> open_module(const std::filesystem::path& file) {
  // A name without a slash would be looked for along the loader's search path.
  struct stat facts {};
  if (!file.is_absolute() || ::stat(file.c_str(), &facts) != 0) return std::unexpected(failure(MediaModuleFailure::Missing, file));
  // Every symbol is bound now, so a library missing underneath fails here
  // rather than in the middle of a recording; the module's own symbols stay
  // its own.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(failure(MediaModuleFailure::NotLoadable, file, loader_text()));
  using Entry = decltype(&larkpin_media_module);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kMediaModuleEntryName));
  const LarkpinMediaModule* module = entry ? entry() : nullptr;
  if (!module) {
    ::dlclose(handle);
    return std::unexpected(failure(MediaModuleFailure::NoEntry, file));
  }
  if (module->version != kMediaModuleVersion) {
    MediaModuleError error = failure(MediaModuleFailure::WrongVersion, file);
    error.found_version = module->version;
    ::dlclose(handle);
    return std::unexpected(std::move(error));
  }
  if (!module->sinks || !module->sound) {
    ::dlclose(handle);
    return std::unexpected(failure(MediaModuleFailure::NoEntry, file));
  }
  return MediaFacilities{*module->sinks, *module->sound};
}

}  // namespace

std::filesystem::path module_beside_program() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return program.parent_path() / LARKPIN_MEDIA_MODULE_FILE_NAME;
}

std::expected<MediaFacilities, MediaModuleError> MediaModuleLoader::load() {
  std::lock_guard lock(mutex_);
  if (loaded_) return *loaded_;
  auto opened = open_module(module_file_);
  if (opened) loaded_.emplace(*opened);
  return opened;
}

}  // namespace larkpin::platform::linux_media_module
