/*
 * Builds the device capture manager in one shared object with the process runner, file system and
 * clock it uses.
 */
#include "device_capture.h"

#include "capture_folder/clock.h"
#include "device_capture/commands_adapter/commands_device_capture.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/process/posix_process_runner.h"

namespace larkpin::app {

namespace {

struct LinuxDeviceCapture {
  explicit LinuxDeviceCapture(commands::App& app) : manager(app, device_capture::DeviceTools{runner, files}, clock) {}
  platform::PosixProcessRunner runner;
  platform::PosixFileSystem files;
  capture_folder::SystemClock clock;
  // Declared last, so it is built after the tools it is given and destroyed before them.
  device_capture::CommandsDeviceCaptureManager manager;
};

}  // namespace

std::shared_ptr<commands::DeviceCaptureManager> make_device_capture(commands::App& app) {
  auto capture = std::make_shared<LinuxDeviceCapture>(app);
  // Points at the manager but shares ownership of the whole struct.
  return std::shared_ptr<commands::DeviceCaptureManager>(capture, &capture->manager);
}

}  // namespace larkpin::app
