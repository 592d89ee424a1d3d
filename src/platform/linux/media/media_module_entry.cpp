// The entry point of the video media module (larkpin-media.so), the only
// symbol the module shows: the program loads it when video is first used.

#include "platform/linux/media/ffmpeg_clip_sink.h"
#include "platform/linux/media/pulse_loopback_source.h"
#include "platform/linux/media_module/media_module_entry.h"

extern "C" __attribute__((visibility("default"))) const LarkpinMediaModule* larkpin_media_module() {
  using namespace larkpin::platform;
  // Made at the first call, which is the module's load: the sink factory
  // quiets the encoders' log as it is made.
  static linux_media::FfmpegClipSinkFactory sinks;
  static linux_media::PulseLoopbackSource sound;
  static const LarkpinMediaModule module{linux_media_module::kMediaModuleVersion, &sinks, &sound};
  return &module;
}
