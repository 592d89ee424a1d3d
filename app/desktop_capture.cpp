#include "desktop_capture.h"

#include <mutex>
#include <optional>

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

// What the commands reach once the display has been asked.
struct ReachedCapture {
  std::shared_ptr<commands::SmartCaptureManager> manager;
  std::shared_ptr<commands::CaptureWindowCatalog> windows;
  std::optional<commands::CaptureApiError> display_refusal;
};

class X11DesktopCapture {
 public:
  explicit X11DesktopCapture(const std::string& display)
      : platform_(display),
        desktop_{platform_.windows, platform_.frames, platform_.processes},
        backend_(desktop_),
        probe_(platform_.accessibility, platform_.windows, platform_.processes),
        input_starter_(platform_.input),
        media_(platform::linux_media_module::module_beside_program()),
        // The recorder's time lines run on the clock the step worker reads.
        video_(backend_, probe_, files_, media_, [this] { return clock_.now(); }) {}

  bool ok() { return platform_.windows.connected(); }

  // Sets up the reading of window pixels ahead of the first grab.
  void prepare_frames() { platform_.frames.prepare(); }

  // A failure is told by the recording that needs the module.
  void preload_media() { (void)media_.load(); }

  ReachedCapture reached(commands::App& app) {
    manager_ = std::make_shared<smart_capture::CommandsSmartCaptureManager>(
        app, smart_capture::ShellCaptureFacilities{backend_, probe_, input_starter_, files_, clock_, video_});
    ReachedCapture out{manager_, std::make_shared<WindowCatalog>(desktop_), std::nullopt};
    if (platform_.windows.display_server() == platform::DisplayServer::XWayland) {
      // Every screenshot would be black and no input would arrive: the
      // program says so rather than record. Captures interrupted in an X11
      // session can still be recovered through the real manager.
      out.display_refusal = commands::wayland_session_error();
      out.manager = std::make_shared<commands::RefusingSmartCaptureManager>(*out.display_refusal, manager_);
    }
    return out;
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

// The display is reached on the first question that needs it, from
// whichever thread asks first, never on the way to the first paint: its
// connections and the window manager's atoms are round trips to the
// server, and while every window is redirected off screen the server draws
// each one twice, the program's own window from its first showing on. The
// pixels are set up by the first window list, target or start, ahead of the
// grabs that read them.
class DeferredDesktopCapture final : public DesktopCapture {
 public:
  DeferredDesktopCapture(commands::App& app, std::string display) : app_(app), display_(std::move(display)) {}

  const ReachedCapture& reached() {
    std::call_once(reached_once_, [this] {
      capture_ = std::make_unique<X11DesktopCapture>(display_);
      if (capture_->ok()) {
        reached_ = capture_->reached(app_);
        return;
      }
      capture_.reset();
      reached_ = ReachedCapture{
          std::make_shared<commands::RefusingSmartCaptureManager>(commands::unreachable_display_error()),
          std::make_shared<commands::NoCaptureWindows>(), std::nullopt};
    });
    return reached_;
  }

  // Only a display that can be captured records video.
  void preload_media() {
    const ReachedCapture& out = reached();
    if (capture_ && !out.display_refusal) capture_->preload_media();
  }

  const ReachedCapture& reached_for_grabs() {
    const ReachedCapture& out = reached();
    if (capture_) capture_->prepare_frames();
    return out;
  }

 private:
  commands::App& app_;
  const std::string display_;
  std::once_flag reached_once_;
  std::unique_ptr<X11DesktopCapture> capture_;  // none when the display was not reached
  ReachedCapture reached_;
};

class DeferredManager final : public commands::SmartCaptureManager {
 public:
  explicit DeferredManager(DeferredDesktopCapture& capture) : capture_(capture) {}

  std::optional<commands::SessionSnapshot> snapshot() override { return manager().snapshot(); }
  commands::CaptureResult<commands::SessionSnapshot> start_recording(commands::App& app) override {
    return capture_.reached_for_grabs().manager->start_recording(app);
  }
  commands::CaptureResult<commands::SessionSnapshot> pause_session() override { return manager().pause_session(); }
  commands::CaptureResult<commands::SessionSnapshot> resume_session() override { return manager().resume_session(); }
  commands::CaptureResult<void> request_manual_step() override { return manager().request_manual_step(); }
  commands::CaptureResult<void> forward_companion_event(capture_records::CompanionSemanticEvent event) override {
    return manager().forward_companion_event(std::move(event));
  }
  commands::CaptureResult<commands::SessionSnapshot> finalize_session(commands::App& app) override {
    return manager().finalize_session(app);
  }
  void select_target(commands::App& app, commands::TargetRequest request,
                     std::function<void(commands::CaptureResult<commands::SessionSnapshot>)> done) override {
    capture_.reached_for_grabs().manager->select_target(app, std::move(request), std::move(done));
  }
  commands::CaptureResult<std::vector<commands::RecoverableSession>> recoverable_sessions(commands::App& app) override {
    return manager().recoverable_sessions(app);
  }
  commands::CaptureResult<std::string> preserve_recovered_capture(commands::App& app,
                                                                  const std::string& session_id) override {
    return manager().preserve_recovered_capture(app, session_id);
  }
  commands::CaptureResult<void> discard_recovered_capture(commands::App& app, const std::string& session_id) override {
    return manager().discard_recovered_capture(app, session_id);
  }

 private:
  commands::SmartCaptureManager& manager() { return *capture_.reached().manager; }
  DeferredDesktopCapture& capture_;
};

class DeferredWindows final : public commands::CaptureWindowCatalog {
 public:
  explicit DeferredWindows(DeferredDesktopCapture& capture) : capture_(capture) {}
  std::vector<commands::CaptureWindowOption> list_capture_windows() override {
    return capture_.reached_for_grabs().windows->list_capture_windows();
  }

 private:
  DeferredDesktopCapture& capture_;
};

class DeferredDisplayServer final : public commands::DisplayServerCapture {
 public:
  explicit DeferredDisplayServer(DeferredDesktopCapture& capture) : capture_(capture) {}
  std::optional<commands::CaptureApiError> refusal() override { return capture_.reached().display_refusal; }

 private:
  DeferredDesktopCapture& capture_;
};

class DeferredMediaPreloader final : public commands::VideoMediaPreloader {
 public:
  explicit DeferredMediaPreloader(DeferredDesktopCapture& capture) : capture_(capture) {}
  void preload() override { capture_.preload_media(); }

 private:
  DeferredDesktopCapture& capture_;
};

}  // namespace

std::unique_ptr<DesktopCapture> install_desktop_capture(commands::App& app, const std::string& display_name) {
  auto capture = std::make_unique<DeferredDesktopCapture>(app, display_name);
  app.states().manage<commands::SmartCaptureManager>(std::make_shared<DeferredManager>(*capture));
  app.states().manage<commands::CaptureWindowCatalog>(std::make_shared<DeferredWindows>(*capture));
  app.states().manage<commands::DisplayServerCapture>(std::make_shared<DeferredDisplayServer>(*capture));
  app.states().manage<commands::VideoMediaPreloader>(std::make_shared<DeferredMediaPreloader>(*capture));
  return capture;
}

}  // namespace larkpin::app
