// Runs a recording on the scripted display and keeps committing manual steps
// until it is killed, telling its parent on standard output how many steps
// are committed ("steps N") and where the session folder is ("folder PATH").

#include <chrono>
#include <cstdio>
#include <filesystem>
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
    std::fflush(stdout);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CAPTURE_ROOT\n", argv[0]);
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
  smart_capture::SmartCaptureManager manager(
      {smart_capture::SessionServices{backend, probe, files, clock, host}, input, {}});

  auto selected = manager.select_target(
      capture_backend::desktop_target_request(capture_records::TargetKind::Display, std::nullopt));
  if (!selected) return 3;
  std::printf("folder %s\n", selected->directory.c_str());
  std::fflush(stdout);
  if (!manager.start_recording()) return 4;
  for (;;) {
    if (!manager.request_manual_step()) return 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
