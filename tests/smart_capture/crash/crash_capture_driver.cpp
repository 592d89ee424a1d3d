// Runs a recording on the scripted display and keeps committing manual steps
// until it is killed, telling its parent on standard output how many steps
// are committed ("steps N") and where the session folder is ("folder PATH").
// Given a journal bound, the session's files are held within it; when the
// session fails ("failed MESSAGE") the driver waits to be killed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "fakes/fake_capture_backend.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_capture_services.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/manager/smart_capture_manager.h"

namespace {

using namespace larkpin;

class AnnouncingHost final : public smart_capture::SessionHost {
 public:
  explicit AnnouncingHost(std::filesystem::path root) : root_(std::move(root)) {}
  std::expected<std::filesystem::path, std::string> effective_capture_root() override { return root_; }
  void publish(const capture_records::SessionSnapshot& snapshot) override {
    std::printf("steps %llu\n", static_cast<unsigned long long>(snapshot.step_count));
    if (snapshot.status == capture_records::SessionStatus::Failed && snapshot.last_error) {
      std::printf("failed %s\n", snapshot.last_error->message.c_str());
    }
    std::fflush(stdout);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s CAPTURE_ROOT [JOURNAL_BOUND_BYTES]\n", argv[0]);
    return 2;
  }
  fakes::SkippingCaptureClock clock;
  fakes::FakeCaptureBackend backend(clock);
  backend.set_display({0, 0, 640, 480});
  // Every picture differs from the one before, like a screen in use.
  backend.set_frame_content([](std::size_t grab) { return static_cast<std::uint8_t>(grab / 4); });
  fakes::FakeCaptureProbe probe;
  fakes::FakeInputMonitorStarter input;
  platform::PosixFileSystem files;
  AnnouncingHost host(argv[1]);
  smart_capture::SessionServices services{backend, probe, files, clock, host};
  if (argc == 3) services.file_bounds.journal_bytes = std::stoull(argv[2]);
  smart_capture::SmartCaptureManager manager({services, input, {}});

  auto selected = manager.select_target(
      capture_backend::desktop_target_request(capture_records::TargetKind::Display, std::nullopt));
  if (!selected) return 3;
  std::printf("folder %s\n", selected->directory.c_str());
  std::fflush(stdout);
  if (!manager.start_recording()) return 4;
  for (;;) {
    if (!manager.request_manual_step()) {
      if (argc == 2) return 5;
      for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
