#pragma once
// Outside programs run as child processes: started directly by path with an
// argument vector (no shell reads them), standard input the null device,
// standard output and standard error collected, the program's own
// environment and working folder inherited. Every run has a time limit, so a
// tool that never answers costs its caller that long and no longer, and a
// bound on what is kept of each stream, so a tool that writes without end
// costs that much memory and no more.
//
// The layer reports what happened; what an exit status or an output means is
// decided by the caller.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace larkpin::platform {

struct ProcessRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
  std::chrono::milliseconds time_limit{20'000};
  // Bytes kept of standard output and, apart, of standard error; a child that
  // writes more to either is ended.
  std::size_t output_limit = std::size_t{64} << 20;
};

enum class ProcessEnd : std::uint8_t {
  Exited,      // exit_code holds the status it passed to exit
  Signalled,   // ended by the signal in signal_number
  TimedOut,    // still running at the time limit; killed and reaped
  OutputTooLarge,  // wrote past the output limit; killed and reaped, the streams hold the limit's worth
};

struct ProcessOutcome {
  ProcessEnd end = ProcessEnd::Exited;
  std::uint32_t exit_code = 0;
  int signal_number = 0;
  std::vector<std::uint8_t> standard_output;
  std::vector<std::uint8_t> standard_error;

  bool succeeded() const { return end == ProcessEnd::Exited && exit_code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // A start failure (no such program, not executable, no resources) is the
  // system's error; everything after the start is an outcome.
  virtual std::expected<ProcessOutcome, IoError> run(const ProcessRequest& request) = 0;
  // The program's own environment, which every child inherits.
  virtual std::optional<std::string> environment_variable(std::string_view name) = 0;
  // An existing regular file (links followed) that this process may execute.
  virtual bool is_executable_file(const std::filesystem::path& path) = 0;
  // A new folder only this user can enter, under the system's temporary
  // folder, its name starting with the prefix.
  virtual std::expected<std::filesystem::path, IoError> create_private_temporary_folder(std::string_view prefix) = 0;
  // Removes an empty folder.
  virtual std::expected<void, IoError> remove_folder(const std::filesystem::path& path) = 0;
};

}  // namespace larkpin::platform
