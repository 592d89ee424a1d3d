#pragma once
// Where "companion-updated" goes: to every window of the web interface in
// the program, to a recorder in tests. A failure to emit is the shell's
// business and is ignored.

#include <string_view>

namespace larkpin::companion {

class CompanionEvents {
 public:
  virtual ~CompanionEvents() = default;
  // payload: the CompanionSnapshot's compact JSON.
  virtual void emit_companion_updated(std::string_view payload) = 0;
};

}  // namespace larkpin::companion
