#pragma once
// Process questions answered from /proc.

#include "platform/process_info.h"

namespace larkpin::platform::linux_desktop {

class LinuxProcessInfo final : public ProcessInfo {
 public:
  std::uint32_t current_process_id() override;
  // The target of /proc/<pid>/exe; empty when the process is gone or belongs
  // to another user.
  std::optional<std::string> image_path(std::uint32_t process_id) override;
};

}  // namespace larkpin::platform::linux_desktop
