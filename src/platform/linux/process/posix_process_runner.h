#pragma once
// ProcessRunner by posix_spawn. The child gets a process group of its own, so
// that a run that outlives its time limit is ended with everything it
// started; its output is read through non-blocking pipes under poll.

#include "platform/process_runner.h"

namespace larkpin::platform {

class PosixProcessRunner final : public ProcessRunner {
 public:
  std::expected<ProcessOutcome, IoError> run(const ProcessRequest& request) override;
  std::optional<std::string> environment_variable(std::string_view name) override;
  bool is_executable_file(const std::filesystem::path& path) override;
  std::expected<std::filesystem::path, IoError> create_private_temporary_folder(std::string_view prefix) override;
  std::expected<void, IoError> remove_folder(const std::filesystem::path& path) override;
};

}  // namespace larkpin::platform
