/*
 * Gives tests a DeviceTools whose process requests pass through a recording layer. That layer
 * first looks for a prepared answer under the program's path and otherwise starts the real
 * program. The fixture builds the scratch folder, the adb inside it, the runner and the file
 * system, and then the tools from the last two.
 */
#pragma once
// The real process runner and file system with a fake adb in a scratch
// folder, and a runner wrapper that records every request and can stand in
// for the macOS tools, which this system does not have.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "device_capture/bridge/device_tools.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/process/posix_process_runner.h"
#include "support/fake_adb.h"

namespace larkpin::device_capture {

class RecordingRunner final : public platform::ProcessRunner {
 public:
  using Answer = std::function<std::expected<platform::ProcessOutcome, IoError>(const platform::ProcessRequest&)>;

  std::expected<platform::ProcessOutcome, IoError> run(const platform::ProcessRequest& request) override {
    // Recorded before the lookup, so requests that fail or get a prepared answer are listed too.
    requests.push_back(request);
    // The key must equal the program path's exact text; another spelling of the same path reaches
    // the real runner.
    if (auto it = answers.find(request.program.native()); it != answers.end()) return it->second(request);
    return real.run(request);
  }
  std::optional<std::string> environment_variable(std::string_view name) override {
    // The mapped value is itself optional: a name mapped to nullopt looks unset even if the real
    // environment has it, while a name not in the map is read from the real one.
    if (auto it = environment.find(std::string(name)); it != environment.end()) return it->second;
    return real.environment_variable(name);
  }
  bool is_executable_file(const std::filesystem::path& path) override { return real.is_executable_file(path); }
  std::expected<std::filesystem::path, IoError> create_private_temporary_folder(std::string_view prefix) override {
    auto folder = real.create_private_temporary_folder(prefix);
    // Only folders that were really created are noted, and they stay listed after remove_folder.
    if (folder) folders.push_back(*folder);
    return folder;
  }
  std::expected<void, IoError> remove_folder(const std::filesystem::path& path) override {
    return real.remove_folder(path);
  }

  platform::PosixProcessRunner real;
  std::map<std::string, Answer> answers;  // by program path
  std::map<std::string, std::optional<std::string>> environment;
  std::vector<platform::ProcessRequest> requests;
  std::vector<std::filesystem::path> folders;
};

inline platform::ProcessOutcome finished(std::uint32_t code, std::string out = {}, std::string err = {}) {
  platform::ProcessOutcome outcome;
  outcome.exit_code = code;
  outcome.standard_output.assign(out.begin(), out.end());
  outcome.standard_error.assign(err.begin(), err.end());
  return outcome;
}

class BridgeFixture : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time apart, and the test name keeps
  // tests within one process apart. The name exists only while a test runs.
  BridgeFixture()
      : scratch_(std::filesystem::temp_directory_path() /
                 ("larkpin-bridge-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        adb_(scratch_ / "tools") {}
  // remove_all deletes a symbolic link itself and does not follow it, so a test may leave links in
  // the scratch folder.
  ~BridgeFixture() override { std::filesystem::remove_all(scratch_); }

  std::optional<std::string> adb_path() const { return adb_.program().native(); }

  // The order of these members matters: adb_ is initialised from scratch_, and tools_ from runner_
  // and files_.
  std::filesystem::path scratch_;
  test_support::FakeAdb adb_;
  RecordingRunner runner_;
  platform::PosixFileSystem files_;
  DeviceTools tools_{runner_, files_};
};

}  // namespace larkpin::device_capture
