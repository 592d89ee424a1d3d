#pragma once
// The media facilities of video recording, which come from a module loaded
// when video is first used: the program starts without the media libraries
// that only video mode needs. A loaded module stays loaded for the life of
// the process and its facilities with it; a load that failed is tried
// again at the next use. Safe from any thread: one load at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/clip_sink.h"
#include "platform/loopback_capture.h"

namespace larkpin::platform {

struct MediaFacilities {
  ClipSinkFactory& sinks;
  LoopbackSource& sound;
};

enum class MediaModuleFailure {
  Missing,       // no file where the module belongs
  NotLoadable,   // the dynamic loader refused the file (no module, or a library it needs is missing)
  NoEntry,       // a loadable file without the module's entry point, or one that gives nothing
  WrongVersion,  // a module of another version than the program's
};

struct MediaModuleError {
  MediaModuleFailure kind = MediaModuleFailure::Missing;
  std::filesystem::path module;  // the file looked for
  std::string detail;            // the dynamic loader's own text, when it gave one
  std::uint32_t found_version = 0;
  std::uint32_t expected_version = 0;
  bool operator==(const MediaModuleError&) const = default;
};

class MediaModule {
 public:
  virtual ~MediaModule() = default;
  virtual std::expected<MediaFacilities, MediaModuleError> load() = 0;
};

}  // namespace larkpin::platform
