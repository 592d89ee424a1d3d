#pragma once
// Where the test host gets its managers: the program's own managed states
// (program_states.h), with the one thing the host keeps apart from the
// user's desktop, its credential store, in memory.

#include <cstdint>
#include <memory>

#include "commands/app.h"
#include "companion/companion_listener.h"
#include "program_states.h"

namespace larkpin::host {

// The program's managed states on an empty credential store in memory.
std::unique_ptr<app::ProgramStates> register_managers(commands::App& app);

// The setup hook's companion listener on 127.0.0.1:port (0: any free port).
std::unique_ptr<companion::CompanionListener> start_companion_listener(commands::App& app, app::ProgramStates& managers,
                                                                       std::uint16_t port);

}  // namespace larkpin::host
