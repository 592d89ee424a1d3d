// A whole device capture through the command layer in the test host, on the
// fake adb: list, select, start, three manual steps, finish, and check the
// capture folder and the events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture_records/capture_records.h"
#include "e2e/e2e_support.h"
#include "host/host_process.h"
#include "support/fake_adb.h"
#include "support/png_decode.h"

namespace larkpin {
namespace {

using host_client::HostProcess;
using e2e::ok_value;
using e2e::read_file;
using e2e::sha256_hex;

std::string text_at(const json::Value& v, std::string_view key) {
  const json::Value* member = v.find(key);
  return member && member->is_string() ? member->as_string() : std::string("<none>");
}

// A missing or non-numeric member reads as 999, far above the counts expected here (at most 4), so
// it cannot pass for a real one.
std::uint64_t count_at(const json::Value& v, std::string_view key) {
  const json::Value* member = v.find(key);
  return member && member->is_number() ? member->as_number().u : 999;
}

// Gives each test its own temporary directory and a fake adb inside it. The tests start their host
// on the same directory, so what it captures lands there too and goes away with it.
class DeviceCaptureEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory comes first: the fake adb is created beneath it.
    data_dir_ = host_client::temp_dir();
    adb_ = std::make_unique<test_support::FakeAdb>(data_dir_ / "tools");
    // Two devices, both listed in state "device". The tests still expect the second, wireless one
    // as unavailable; its address lies just above the private IPv4 block that ends with 172.31.
    adb_->set_devices_output(
        "* daemon started successfully\nList of devices attached\n"
        "emulator-5554          device product:sdk_gphone64_x86_64 model:sdk_gphone64_x86_64 transport_id:1\n"
        "172.32.0.9:5555        device model:Far\n\n");
    // The portrait size fixes the numbers checked later: scaled to a height of 1080 (factor 0.9),
    // the width 540 becomes 486.
    adb_->set_screen("emulator-5554", 540, 1200);
    adb_->set_dumpsys("emulator-5554", "Input Manager State:\n    SurfaceOrientation: 0\n");
  }
  void TearDown() override {
    std::error_code ec;
    // The host is a local of the test body, so its destructor has already run here. With the
    // error_code overload a failed removal does not throw.
    std::filesystem::remove_all(data_dir_, ec);
  }

  // The path as a complete JSON string, quotes and escapes included; callers append it without
  // adding quotes of their own.
  std::string adb_json() const {
    std::string text;
    json::append_json_string(text, adb_->program().native());
    return text;
  }

  // Arguments for selecting the emulator. The id has to match the one given to set_screen and
  // set_dumpsys in SetUp.
  std::string select_json() const {
    return R"({"target":{"id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android","connection":"emulator"},"customAdbPath":)" +
           adb_json() + "}";
  }

  // Waits (at most 10 s) until the fake adb has been asked this many times.
  void wait_for_adb_calls(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (adb_->command_lines().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Fails on too many calls as well as on a timeout. ASSERT leaves only this helper, so the
    // calling test runs on and still reaches its release and join.
    ASSERT_EQ(adb_->command_lines().size(), count);
  }

  std::filesystem::path data_dir_;
  std::unique_ptr<test_support::FakeAdb> adb_;
};

// The highest resident memory of a process so far, in KiB (VmHWM).
std::uint64_t peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of "VmHWM:"; stoull then passes over the blanks and stops before
    // the unit, so "VmHWM:   5120 kB" gives 5120.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  // Zero stands for "no reading"; the caller has to rule it out before it subtracts.
  return 0;
}

// Each command is answered within a second although a device tool still waits.
void expect_answered_at_once(HostProcess& host, const std::vector<std::pair<std::string, std::string>>& calls) {
  for (const auto& [command, answer] : calls) {
    const auto asked = std::chrono::steady_clock::now();
    // EXPECT rather than ASSERT: after a mismatch the remaining commands are still tried.
    EXPECT_EQ(host.post("/invoke/" + command), answer) << command;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << command;
  }
}

TEST_F(DeviceCaptureEndToEnd, ThreeManualStepsBecomeAFinishedCaptureFolder) {
  HostProcess host(data_dir_);

  json::Value inventory = ok_value(host.post("/invoke/device_inventory", "{\"customAdbPath\":" + adb_json() + "}"));
  // The expected list has the wireless device first although adb printed it second, and the names
  // carry blanks where the listing's model has underscores.
  EXPECT_EQ(json::to_compact_string(*inventory.find("devices")),
            R"([{"available":false,"connection":"wireless-lan","id":"172.32.0.9:5555","name":"Far","platform":"android"},)"
            R"({"available":true,"connection":"emulator","id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android"}])");
  EXPECT_EQ(text_at(inventory, "adbPath"), adb_->program().native());

  const std::string select = R"({"target":{"id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android","connection":"emulator"},"customAdbPath":)" +
                             adb_json() + "}";
  json::Value ready = ok_value(host.post("/invoke/select_device_capture_target", select));
  ASSERT_EQ(text_at(ready, "status"), "ready");
  EXPECT_EQ(text_at(ready, "targetKind"), "emulator");
  const std::filesystem::path folder = text_at(ready, "directory");
  EXPECT_EQ(folder.parent_path(), data_dir_ / "captures");

  EXPECT_EQ(text_at(ok_value(host.post("/invoke/start_device_capture")), "status"), "recording");
  std::vector<std::chrono::steady_clock::time_point> answered;
  for (std::uint64_t n = 1; n <= 3; ++n) {
    json::Value step = ok_value(host.post("/invoke/create_manual_device_step"));
    // Taken once the answer is in, so the gaps measured below lie between answers, not between
    // requests.
    answered.push_back(std::chrono::steady_clock::now());
    EXPECT_EQ(count_at(step, "stepCount"), n);
    EXPECT_EQ(text_at(step, "lastStepType"), "manual");
  }
  // Screenshots at least 600 ms apart: each answer comes that long after the last.
  for (std::size_t i = 1; i < answered.size(); ++i) EXPECT_GE(answered[i] - answered[i - 1], std::chrono::milliseconds(600));

  json::Value done = ok_value(host.post("/invoke/finalize_device_capture"));
  EXPECT_EQ(text_at(done, "status"), "completed");
  // One screenshot from the selection and one from each of the three steps.
  EXPECT_EQ(count_at(done, "assetCount"), 4u);
  // Finishing closes the session: the snapshot is null again, as it is before any selection.
  EXPECT_EQ(host.post("/invoke/device_capture_snapshot"), R"({"ok":null})");

  // The journal, in the order of the actions.
  std::vector<std::string> kinds;
  std::istringstream journal(read_file(folder / "journal.jsonl"));
  for (std::string line; std::getline(journal, line);) {
    auto record = capture_records::JournalRecord::from_line(line);
    ASSERT_TRUE(record.has_value()) << line;
    // Turns each record into one word: assets and steps into their ids, state changes into their
    // status. A single list then checks both the order and the numbering.
    kinds.push_back(std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, capture_records::SessionStarted>) return "started";
          if constexpr (std::is_same_v<T, capture_records::AssetCommitted>) return v.asset.id;
          if constexpr (std::is_same_v<T, capture_records::StepCommitted>) return v.step.id;
          if constexpr (std::is_same_v<T, capture_records::StateChanged>) return std::string(capture_records::word(v.status));
        },
        record->value));
  }
  // The first asset precedes "ready" because selecting already takes a screenshot. After that each
  // asset is written before the step that refers to it, so a journal cut short never names an
  // unknown asset.
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "asset-native-0000", "ready", "recording", "asset-native-0001",
                                             "step-native-0000", "asset-native-0002", "step-native-0001",
                                             "asset-native-0003", "step-native-0002", "finalizing", "completed"}));

  // The manifest names every asset by its digest; the files match.
  auto manifest = json::parse_value(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(json::to_compact_string(*manifest->find("source")), R"({"kind":"emulator","platform":"android"})");
  EXPECT_EQ(json::to_compact_string(*manifest->find("canvas")), R"({"framesPerSecond":30,"height":1080,"width":486})");
  const auto& assets = manifest->find("assets")->as_array();
  ASSERT_EQ(assets.size(), 4u);
  for (const auto& asset : assets) {
    EXPECT_EQ(text_at(asset, "producer"), "android.adb");
    // The manifest's paths are relative to the capture folder.
    const std::string png = read_file(folder / text_at(asset, "filePath"));
    EXPECT_EQ(sha256_hex(png), text_at(asset, "sha256"));
    auto decoded = test_support::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 486u);
    EXPECT_EQ(decoded->height, 1080u);
  }
  const auto& steps = manifest->find("steps")->as_array();
  ASSERT_EQ(steps.size(), 3u);
  // Steps share their screenshots: step i runs from asset i to asset i + 1, so the picture after
  // step 0 is also the one before step 1. Three steps therefore need four assets.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(text_at(steps[i], "id"), "step-native-000" + std::to_string(i));
    EXPECT_EQ(text_at(steps[i], "stepType"), "manual");
    EXPECT_EQ(text_at(steps[i], "beforeAssetId"), "asset-native-000" + std::to_string(i));
    EXPECT_EQ(text_at(steps[i], "afterAssetId"), "asset-native-000" + std::to_string(i + 1));
  }

  // Every device operation announced its own change, in order.
  auto events = json::parse_value(host.get("/events?after=0"));
  ASSERT_TRUE(events.has_value());
  std::vector<std::string> announced;
  for (const auto& event : events->as_array()) {
    // Other events may be mixed in; only the capture's own updates count.
    if (text_at(event, "event") != "smart-capture-updated") continue;
    const json::Value& payload = *event.find("payload");
    announced.push_back(text_at(payload, "status") + "/" + std::to_string(count_at(payload, "stepCount")));
  }
  // The journal's "finalizing" has no event of its own here; the page goes from recording/3
  // straight to completed/3.
  EXPECT_EQ(announced, (std::vector<std::string>{"ready/0", "recording/0", "recording/1", "recording/2", "recording/3",
                                                 "completed/3"}));

  // The tools ran with exactly these command lines.
  std::vector<std::string> expected = {"devices -l"};
  // Four rounds: one for the selection, three for the steps. Each takes the screenshot first and
  // then asks for the input state.
  for (int i = 0; i < 4; ++i) {
    expected.push_back("-s emulator-5554 exec-out screencap -p");
    expected.push_back("-s emulator-5554 shell dumpsys input");
  }
  // Equality of the whole list also shows that starting and finishing the capture ran no adb
  // command.
  EXPECT_EQ(adb_->command_lines(), expected);
}

TEST_F(DeviceCaptureEndToEnd, AListingThatWaitsOnAdbLeavesTheOtherCommandsAnswered) {
  HostProcess host(data_dir_);
  // Fetched before adb is held, as the answer to compare with while the listing waits.
  const std::string support = host.post("/invoke/capture_support");
  adb_->hold();
  std::string listed;
  std::thread listing([&] { listed = host.post("/invoke/device_inventory", "{\"customAdbPath\":" + adb_json() + "}"); });
  // Without this wait the other commands could be answered before the listing had reached adb, and
  // the test would prove nothing.
  wait_for_adb_calls(1);
  expect_answered_at_once(host, {{"smart_capture_snapshot", R"({"ok":null})"},
                                 {"device_capture_snapshot", R"({"ok":null})"},
                                 {"capture_support", support}});
  // Release comes before join, since the listing cannot return while adb is held; join comes
  // before `listed` is read, since the other thread writes it.
  adb_->release();
  listing.join();
  json::Value inventory = ok_value(listed);
  EXPECT_EQ(json::to_compact_string(*inventory.find("devices")),
            R"([{"available":false,"connection":"wireless-lan","id":"172.32.0.9:5555","name":"Far","platform":"android"},)"
            R"({"available":true,"connection":"emulator","id":"emulator-5554","name":"sdk gphone64 x86 64","platform":"android"}])");
  EXPECT_TRUE(inventory.find("adbError")->is_null());
}

TEST_F(DeviceCaptureEndToEnd, AStepThatWaitsOnAdbLeavesTheOtherCommandsAnsweredAndKeepsTheDeviceOrder) {
  HostProcess host(data_dir_);
  ASSERT_EQ(text_at(ok_value(host.post("/invoke/select_device_capture_target", select_json())), "status"), "ready");
  ASSERT_EQ(text_at(ok_value(host.post("/invoke/start_device_capture")), "status"), "recording");
  const std::string connection = host.post("/invoke/desktop_connection_snapshot");
  // Selecting has already used adb, so the wait below counts from here: one more call means the
  // step has reached its first command.
  const std::size_t before = adb_->command_lines().size();
  adb_->hold();
  std::string stepped, paused;
  std::thread step([&] { stepped = host.post("/invoke/create_manual_device_step"); });
  wait_for_adb_calls(before + 1);
  // Sent while the step waits: answered after it, as the device commands were asked.
  std::thread pause([&] { paused = host.post("/invoke/pause_device_capture"); });
  expect_answered_at_once(host, {{"smart_capture_snapshot", R"({"ok":null})"}, {"desktop_connection_snapshot", connection}});
  adb_->release();
  step.join();
  pause.join();
  // The step still answers "recording" and the pause already counts 1 step, which together show
  // that the pause took effect after the step.
  EXPECT_EQ(count_at(ok_value(stepped), "stepCount"), 1u);
  EXPECT_EQ(text_at(ok_value(stepped), "status"), "recording");
  EXPECT_EQ(text_at(ok_value(paused), "status"), "paused");
  EXPECT_EQ(count_at(ok_value(paused), "stepCount"), 1u);
}

TEST_F(DeviceCaptureEndToEnd, AnAdbThatFloodsItsOutputIsCutOffWithAnErrorAndBoundedMemory) {
  HostProcess host(data_dir_);
  // The peak does not fall when memory is freed, so the difference at the end covers both requests
  // below. Its limit is 200 * 1024 = 204800 KiB.
  const std::uint64_t at_start = peak_memory_kib(host.pid());
  ASSERT_GT(at_start, 0u);
  adb_->flood(400'000'000);
  EXPECT_EQ(host.post("/invoke/select_device_capture_target", select_json()),
            R"({"err":{"code":"capture_failed","message":"device command failed: output larger than 64 MiB","recovery":"retry"}})");
  // The same failure takes another form here: selecting answers with "err", while the listing
  // succeeds with no devices and carries the message in adbError.
  json::Value inventory = ok_value(host.post("/invoke/device_inventory", "{\"customAdbPath\":" + adb_json() + "}"));
  EXPECT_EQ(text_at(inventory, "adbError"), "device command failed: output larger than 64 MiB");
  EXPECT_EQ(json::to_compact_string(*inventory.find("devices")), "[]");
  // What was read stays within the bound (and one copy while its buffer grew).
  // A sanitizer's shadow memory grows with it, so the number means nothing there.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak_memory_kib(host.pid()) - at_start, 200u * 1024) << "peak resident memory grew past 200 MiB";
#endif
  // The failed selection leaves no session behind.
  EXPECT_EQ(host.post("/invoke/device_capture_snapshot"), R"({"ok":null})");
}

TEST_F(DeviceCaptureEndToEnd, ASimulatorCannotBeCapturedWithoutXcrun) {
  HostProcess host(data_dir_);
  // Error 2 is ENOENT, so the test relies on a machine without xcrun. The expected text needs the
  // R"j( delimiter because its "(os error 2)" is followed by a quote, which would end a plain raw
  // string.
  EXPECT_EQ(host.post("/invoke/select_device_capture_target",
                      R"({"target":{"id":"A1B2","name":"iPhone","platform":"ios","connection":"simulator"}})"),
            R"j({"err":{"code":"capture_failed","message":"device I/O failed: No such file or directory (os error 2)","recovery":"retry"}})j");
  EXPECT_EQ(host.post("/invoke/device_capture_snapshot"), R"({"ok":null})");
}

}  // namespace
}  // namespace larkpin
