#include "desktop_capture.h"

#include "capture_backend/desktop_backend.h"
#include "capture_backend/video/screen_video_recorder.h"
#include "capture_backend/window_catalogue.h"
#include "commands/refusing_capture.h"
#include "platform/linux/desktop/linux_capture_desktop.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/media_module/media_module_loader.h"
#include "smart_capture/commands_adapter/commands_smart_capture.h"

namespace larkpin::app {

namespace {

class WindowCatalog final : public commands::CaptureWindowCatalog {
 public:
  explicit WindowCatalog(capture_backend::CaptureDesktop desktop) : desktop_(desktop) {}
  std::vector<commands::CaptureWindowOption> list_capture_windows() override {
    return capture_backend::list_capture_windows(desktop_);
  }

 private:
  capture_backend::CaptureDesktop desktop_;
};

// A failure is told by the recording that needs the module.
class MediaPreloader final : public commands::VideoMediaPreloader {
 public:
  explicit MediaPreloader(platform::MediaModule& media) : media_(media) {}
  void preload() override { (void)media_.load(); }

 private:
  platform::MediaModule& media_;
};

class X11DesktopCapture final : public DesktopCapture {
 public:
  explicit X11DesktopCapture(const std::string& display)
      : platform_(display),
        desktop_{platform_.windows, platform_.frames, platform_.processes},
        backend_(desktop_),
        probe_(platform_.accessibility, platform_.windows, platform_.processes),
        input_starter_(platform_.input),
        media_(platform::linux_media_module::module_beside_program()),
        video_(backend_, probe_, files_, media_) {}

  bool ok() { return platform_.windows.connected(); }

  void install(commands::App& app) {
    manager_ = std::make_shared<smart_capture::CommandsSmartCaptureManager>(
        app, smart_capture::ShellCaptureFacilities{backend_, probe_, input_starter_, files_, clock_, video_});
    if (platform_.windows.display_server() == platform::DisplayServer::XWayland) {
      // Every screenshot would be black and no input would arrive: the
      // program says so rather than record. Captures interrupted in an X11
      // session can still be recovered through the real manager.
      const commands::CaptureApiError refusal = commands::wayland_session_error();
      app.states().manage<commands::UncapturableDisplayServer>(
          std::make_shared<commands::UncapturableDisplayServer>(commands::UncapturableDisplayServer{refusal}));
      app.states().manage<commands::SmartCaptureManager>(
          std::make_shared<commands::RefusingSmartCaptureManager>(refusal, manager_));
    } else {
      app.states().manage<commands::SmartCaptureManager>(manager_);
      app.states().manage<commands::VideoMediaPreloader>(std::make_shared<MediaPreloader>(media_));
    }
    app.states().manage<commands::CaptureWindowCatalog>(std::make_shared<WindowCatalog>(desktop_));
  }

 private:
  platform::linux_desktop::LinuxCaptureDesktop platform_;
  capture_backend::CaptureDesktop desktop_;
  capture_backend::DesktopCaptureBackend backend_;
  capture_backend::DesktopElementProbe probe_;
  capture_backend::DesktopInputMonitorStarter input_starter_;
  platform::PosixFileSystem files_;
  capture_folder::SystemClock clock_;
  // FFmpeg, x264 and PulseAudio come with the module beside the program,
  // loaded when video is first used.
  platform::linux_media_module::MediaModuleLoader media_;
  capture_backend::ScreenVideoRecorderStarter video_;
  std::shared_ptr<smart_capture::CommandsSmartCaptureManager> manager_;
};

}  // namespace

std::unique_ptr<DesktopCapture> install_desktop_capture(commands::App& app, const std::string& display_name) {
  auto capture = std::make_unique<X11DesktopCapture>(display_name);
  if (!capture->ok()) {
    app.states().manage<commands::SmartCaptureManager>(
        std::make_shared<commands::RefusingSmartCaptureManager>(commands::unreachable_display_error()));
    app.states().manage<commands::CaptureWindowCatalog>(std::make_shared<commands::NoCaptureWindows>());
    return nullptr;
  }
  capture->install(app);
  return capture;
}

}  // namespace larkpin::app
