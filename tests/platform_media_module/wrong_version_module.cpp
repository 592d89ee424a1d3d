// A media module of the version after the program's, as a later build would
// leave it: everything else about it is as a module should be.

#include "platform/linux/media_module/media_module_entry.h"

extern "C" __attribute__((visibility("default"))) const LarkpinMediaModule* larkpin_media_module() {
  static const LarkpinMediaModule module{larkpin::platform::linux_media_module::kMediaModuleVersion + 1, nullptr,
                                         nullptr};
  return &module;
}
