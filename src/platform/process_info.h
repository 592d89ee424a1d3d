#pragma once
// Process questions of the capture back-end: which process is ours, and the
// executable image of another one.

#include <cstdint>
#include <optional>
#include <string>

namespace larkpin::platform {

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::uint32_t current_process_id() = 0;
  // The full path of the process's executable; empty when the process cannot
  // be opened or queried.
  virtual std::optional<std::string> image_path(std::uint32_t process_id) = 0;
};

}  // namespace larkpin::platform
