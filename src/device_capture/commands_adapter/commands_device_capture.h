/*
 * Ties the manager to the application from both sides: one class is what the manager calls for its
 * folder and for publishing, the other is what the command layer calls. The second owns the first
 * together with the manager, so one object holds the whole connection.
 */
#pragma once
// The device capture manager as the command layer reaches it: the
// application data folder from the shell, the tray told that the capture is
// a device capture, and "smart-capture-updated".

#include <memory>

#include "commands/app.h"
#include "commands/managers.h"
#include "device_capture/manager/device_capture_manager.h"

namespace larkpin::device_capture {

class CommandsDeviceSessionHost final : public DeviceSessionHost {
 public:
  // Keeps a reference and does not own the application, which must outlive this object.
  explicit CommandsDeviceSessionHost(commands::App& app) : app_(app) {}
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  void publish(const SessionSnapshot& snapshot) override;

 private:
  commands::App& app_;
};

class CommandsDeviceCaptureManager final : public commands::DeviceCaptureManager {
 public:
  // The application must outlive this object too, since host_ refers to it.
  CommandsDeviceCaptureManager(commands::App& app, DeviceTools tools, capture_folder::MonotonicClock& clock);

  std::optional<SessionSnapshot> snapshot() override;
  commands::CaptureResult<SessionSnapshot> select_target(commands::App& app, const DeviceTarget& target,
                                                         const std::optional<std::string>& custom_adb_path) override;
  commands::CaptureResult<SessionSnapshot> start_recording(commands::App& app) override;
  commands::CaptureResult<SessionSnapshot> pause_session(commands::App& app) override;
  commands::CaptureResult<SessionSnapshot> resume_session(commands::App& app) override;
  commands::CaptureResult<SessionSnapshot> create_manual_step(commands::App& app) override;
  commands::CaptureResult<SessionSnapshot> finalize_session(commands::App& app) override;
  commands::JsonText list_devices(const std::optional<std::string>& custom_adb_path) override;
  // Empty when no session is published, as is session_status.
  std::optional<std::filesystem::path> open_session_folder() override;
  std::optional<SessionStatus> session_status() override;

 private:
  // Must stay declared before manager_: members are built in this order and destroyed in reverse,
  // so the host is there for the manager's whole life.
  CommandsDeviceSessionHost host_;
  // The qualified name is needed, because inside this class the bare DeviceCaptureManager means
  // the base class from commands.
  device_capture::DeviceCaptureManager manager_;
};

}  // namespace larkpin::device_capture
