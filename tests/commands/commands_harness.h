/*
 * Runs real commands against fakes and lets a test see both sides. A test builds a Harness, sets
 * up the fakes or writes files under data_dir, and sends a command as JSON text. The text is
 * parsed into a payload and passed to invoke_command, whose reply fills a shared box that the test
 * thread waits on. The managers are shared between the Harness and the App's states, so a test
 * changes and inspects the very objects that the commands use.
 */
#pragma once
// One application handle over the fake desktop shell and fake managers, a
// temporary application-data folder, and a call helper that waits for the
// one answer of a command (synchronous or asynchronous).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>

#include "fakes/fake_desktop_shell.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_managers.h"
#include "json/de.h"
#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/menu_bar.h"
#include "commands/settings.h"
#include "commands/shortcuts.h"
#include "platform/linux/files/posix_file_system.h"
#include "support/peak_memory.h"

namespace larkpin::testing {

using namespace larkpin::commands;  // NOLINT
using namespace larkpin::fakes;  // NOLINT

// The process id and a random number keep test processes that run side by side out of each other's
// folders. The folder exists on return, and the caller has to remove it.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("larkpin-shell-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check for existence as well.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent folders first and replaces an existing file, so tests can write straight to
// nested paths.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A manifest of at most size_bytes made of empty arrays, `[[],[],...]`: the
// shape whose value tree costs the most per byte of text. Written in pieces,
// so that the test holds none of it when it measures.
inline std::uint64_t write_empty_arrays_manifest(const std::filesystem::path& folder, std::size_t size_bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "manifest-v1.json", std::ios::binary);
  std::string piece;
  // 100,000 repeats of three characters make a piece of 300,000 bytes.
  for (int k = 0; k < 100000; ++k) piece += "[],";
  out << '[';
  // written starts at 1 for the opening bracket, and the 3 keeps room for the closing "[]]". That
  // last empty array also follows the piece's trailing comma, which keeps the JSON valid. With 16
  // MiB, 55 pieces fit: 1 + 55 * 300,000 + 3 = 16,500,004 bytes.
  for (std::size_t written = 1; written + piece.size() + 3 < size_bytes; written += piece.size()) out << piece;
  out << "[]]";
  // Closing flushes the stream. Without it the size below could miss bytes still held in the
  // buffer.
  out.close();
  return std::filesystem::file_size(folder / "manifest-v1.json");
}

using test_support::peak_growth_bytes;

// The member order matters: paths is built from data_dir, files wraps real_files, and app uses all
// of these and the runtime. As members are destroyed in reverse, app goes before the things it
// points to.
struct Harness {
  std::filesystem::path data_dir = make_temp_dir("data");
  FakeDesktopShell shell;
  platform::FixedAppPaths paths{data_dir};
  platform::PosixFileSystem real_files;
  // Passes every call to the real files until a test arms a fault.
  FakeFileSystem files{real_files};
  AsyncRuntime runtime{2, 2};
  std::unique_ptr<App> app;
  std::shared_ptr<FakeSmartCaptureManager> smart = std::make_shared<FakeSmartCaptureManager>();
  std::shared_ptr<FakeDeviceCaptureManager> device = std::make_shared<FakeDeviceCaptureManager>();
  std::shared_ptr<FakeDesktopCloudManager> cloud = std::make_shared<FakeDesktopCloudManager>();
  std::shared_ptr<FakeCompanionManager> companion = std::make_shared<FakeCompanionManager>();
  std::shared_ptr<FakeCaptureWindowCatalog> windows = std::make_shared<FakeCaptureWindowCatalog>();
  std::shared_ptr<SettingsManager> settings = std::make_shared<SettingsManager>();
  std::shared_ptr<ShortcutRegistry> registry = std::make_shared<ShortcutRegistry>();

  // One fake shell fills seven of the facilities, so its records cover windows, events, dialogs,
  // tray and the rest together. The facilities are plain pointers to members, so a Harness must
  // stay where it was built.
  explicit Harness(bool with_tray = true) {
    ShellFacilities f;
    f.windows = &shell;
    f.events = &shell;
    f.exit = &shell;
    f.opener = &shell;
    f.dialogs = &shell;
    f.tray = &shell;
    f.shortcuts = &shell;
    f.paths = &paths;
    f.files = &files;
    app = std::make_unique<App>(f, runtime);
    // The type given to manage is the interface, not the fake, since that is the type a command
    // asks for.
    app->states().manage<SmartCaptureManager>(smart);
    app->states().manage<DeviceCaptureManager>(device);
    app->states().manage<DesktopCloudManager>(cloud);
    app->states().manage<CompanionManager>(companion);
    app->states().manage<SettingsManager>(settings);
    app->states().manage<ShortcutRegistry>(registry);
    app->states().manage<CaptureWindowCatalog>(windows);
    // A menu bar that cannot be built is a test failure, but the result is not dereferenced, so
    // the remaining checks still run.
    if (with_tray) {
      auto bar = build_menu_bar(*app);
      EXPECT_TRUE(bar.has_value());
      if (bar) app->states().manage<MenuBarState>(*bar);
    }
  }

  // The runtime is shut down before the folder is removed, so that its work does not run against
  // deleted files. The error code overload keeps a failed removal from throwing out of the
  // destructor.
  ~Harness() {
    runtime.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(data_dir, ec);
  }

  // Calls a command with a JSON payload text and waits for its one answer.
  page_bridge::Answer call(std::string_view command, std::string_view payload_json = "{}") {
    // Text that does not parse marks the test as failed and then goes on with a default value.
    // Tests that need a payload which is not JSON text use call_payload directly.
    auto payload = json::parse_value(payload_json);
    EXPECT_TRUE(payload.has_value()) << payload_json;
    return call_payload(command, payload ? page_bridge::Payload(std::move(*payload)) : page_bridge::Payload(json::Value()));
  }

  page_bridge::Answer call_payload(std::string_view command, page_bridge::Payload payload) {
    struct Box {
      std::mutex m;
      std::condition_variable cv;
      std::optional<page_bridge::Answer> answer;
      int count = 0;
    };
    // Shared with the reply, because an answer may arrive after the wait has timed out and this
    // function has returned. A box on the stack would be gone by then.
    auto box = std::make_shared<Box>();
    page_bridge::Reply reply([box](page_bridge::Answer a) {
      std::lock_guard lock(box->m);
      box->count++;
      box->answer = std::move(a);
      box->cv.notify_all();
    });
    // The invocation gets a copy of the reply. The local one stays behind to be asked for its
    // number of attempts.
    invoke_command(*app, page_bridge::Invocation{std::string(command), std::move(payload), reply});
    std::unique_lock lock(box->m);
    // The predicate is tested before waiting, so a synchronous command that answered inside
    // invoke_command returns at once. Ten seconds is the limit for an asynchronous one.
    bool got = box->cv.wait_for(lock, std::chrono::seconds(10), [&] { return box->answer.has_value(); });
    EXPECT_TRUE(got) << "no answer from " << command;
    EXPECT_EQ(reply.attempts(), 1) << command << " answered more than once";
    // After a timeout the caller gets a failed answer with a marker text, so its comparisons fail
    // with something readable instead of an exception.
    return box->answer.value_or(page_bridge::Answer{false, "\"<no answer>\""});
  }

  std::filesystem::path settings_file() const { return data_dir / "settings.json"; }
};

// The result includes the surrounding quotes, so it can be placed directly after a key when
// building a payload or an expected answer.
inline std::string json_string(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

}  // namespace larkpin::testing
