// A still capture in a sandbox whose seccomp filter answers openat2 with
// EPERM (this program's main installs the filter, so the test host, and the
// display it captures, run under it too): the capture's folders are reached
// by the walk, and the capture keeps the rules it has where openat2 works.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_records/capture_records.h"
#include "e2e/e2e_support.h"
#include "host/host_process.h"
#include "json/writer.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using host_client::HostProcess;
using e2e::ok_value;
using e2e::read_file;
using e2e::sha256_hex;
using namespace std::chrono_literals;

// The Seccomp line of a process's status: "2" under a filter.
std::string seccomp_mode(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Seccomp:")) return line.substr(line.find_first_not_of(" \t", 8));
  return "<none>";
}

class StillCaptureWithoutOpenat2 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::None, &error);
    if (!display_) GTEST_SKIP() << "no virtual display: " << error;
    data_dir_ = host_client::temp_dir();
    host_.emplace(data_dir_, display_->environment());
    ASSERT_FALSE(host_->token().empty()) << host_->ready_line();
    EXPECT_EQ(seccomp_mode(host_->pid()), "2") << "the test host runs without the filter";
  }
  void TearDown() override {
    host_.reset();
    std::error_code ec;
    if (!data_dir_.empty()) std::filesystem::remove_all(data_dir_, ec);
  }

  // The session's folder, recording; empty after a failure.
  std::filesystem::path start_display_capture() {
    json::Value ready = ok_value(host_->post("/invoke/select_smart_capture_target", R"({"target":"display"})"));
    const json::Value* directory = ready.find("directory");
    if (!directory) return {};
    json::Value recording = ok_value(host_->post("/invoke/start_smart_capture"));
    EXPECT_EQ(recording.find("status")->as_string(), "recording");
    return directory->as_string();
  }

  // Polls the snapshot until `done` holds for it or the time is up.
  template <typename Done>
  json::Value wait_for_snapshot(Done done) {
    json::Value snapshot;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
      snapshot = ok_value(host_->post("/invoke/smart_capture_snapshot"));
      if (snapshot.is_object() && done(snapshot)) break;
      std::this_thread::sleep_for(20ms);
    }
    return snapshot;
  }

  // The request's answer reads the session once the worker lets go of it: a
  // step that fails at once may already have failed it.
  enum class StepAnswer { Recording, RecordingOrFailed };
  json::Value make_step(std::uint64_t steps_after, StepAnswer expected = StepAnswer::Recording) {
    const std::string answered = ok_value(host_->post("/invoke/create_manual_step")).find("status")->as_string();
    if (expected == StepAnswer::Recording) {
      EXPECT_EQ(answered, "recording");
    } else {
      EXPECT_TRUE(answered == "recording" || answered == "failed") << answered;
    }
    return wait_for_snapshot([&](const json::Value& s) {
      return s.find("stepCount")->as_number().u >= steps_after || !s.find("lastError")->is_null();
    });
  }

  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::filesystem::path data_dir_;
  std::optional<HostProcess> host_;
};

TEST_F(StillCaptureWithoutOpenat2, StepsAreWrittenAndTheFinishedCaptureReadsBack) {
  const std::filesystem::path folder = start_display_capture();
  ASSERT_FALSE(folder.empty());
  for (std::uint64_t step = 1; step <= 2; ++step) {
    json::Value snapshot = make_step(step);
    ASSERT_EQ(snapshot.find("stepCount")->as_number().u, step) << json::to_compact_string(snapshot);
    EXPECT_TRUE(snapshot.find("lastError")->is_null()) << json::to_compact_string(snapshot);
  }
  json::Value done = ok_value(host_->post("/invoke/finalize_smart_capture"));
  ASSERT_EQ(done.find("status")->as_string(), "completed") << json::to_compact_string(done);

  auto manifest_value = json::parse_value(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest_value);
  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(*manifest_value);
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  EXPECT_EQ(manifest->steps.size(), 2u);
  ASSERT_FALSE(manifest->assets.empty());
  for (const auto& asset : manifest->assets)
    EXPECT_EQ(sha256_hex(read_file(folder / asset.file_path)), asset.sha256) << asset.file_path;

  std::string args = R"({"directory":)";
  json::append_json_string(args, folder.string());
  args += "}";
  json::Value read_back = ok_value(host_->post("/invoke/read_capture_manifest", args));
  EXPECT_EQ(json::to_compact_string(read_back), json::to_compact_string(*manifest_value));
}

// The walk refuses a link where the kernel's resolution would: a running
// capture whose assets/ became a link elsewhere fails at its next
// screenshot, and the folder the link leads to receives nothing.
TEST_F(StillCaptureWithoutOpenat2, ALinkInPlaceOfAssetsFailsTheCaptureWithNothingWrittenThroughIt) {
  const std::filesystem::path folder = start_display_capture();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(make_step(1).find("stepCount")->as_number().u, 1u);

  const auto outside = data_dir_ / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::remove_all(folder / "assets");
  std::filesystem::create_symlink(outside, folder / "assets");
  json::Value snapshot = make_step(2, StepAnswer::RecordingOrFailed);
  EXPECT_EQ(snapshot.find("status")->as_string(), "failed") << json::to_compact_string(snapshot);
  EXPECT_EQ(json::to_compact_string(*snapshot.find("lastError")),
            R"x({"code":"file_write_failed","message":"Too many levels of symbolic links (os error 40)","recovery":"retry"})x");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

}  // namespace
}  // namespace larkpin
