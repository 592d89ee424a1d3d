#pragma once
// What passes between the program and its video media module: the module's
// one C entry point and the record it answers. The version is the record's
// first member in every version, so the program reads a module's version
// before it trusts anything else there. It changes with the record and with
// any interface the record hands across (clip_sink.h, loopback_capture.h,
// media_error.h and the PathBeneath of file_system.h).

#include <cstdint>

#include "platform/clip_sink.h"
#include "platform/loopback_capture.h"

namespace larkpin::platform::linux_media_module {

inline constexpr std::uint32_t kMediaModuleVersion = 2;
inline constexpr char kMediaModuleEntryName[] = "larkpin_media_module";

}  // namespace larkpin::platform::linux_media_module

extern "C" {

struct LarkpinMediaModule {
  std::uint32_t version;
  larkpin::platform::ClipSinkFactory* sinks;
  larkpin::platform::LoopbackSource* sound;
};

// Answers the same record at every call; made at the first.
const LarkpinMediaModule* larkpin_media_module();
}
