#pragma once
// The command dispatcher: matches the name exactly against the
// 54 command names, then runs a synchronous command on the calling thread or
// moves an asynchronous one into a task of the async runtime. The device
// capture commands are synchronous too, but a device tool may keep them (or
// the lock its run holds) for many seconds, so they run in serial queues of
// the runtime, one after another in call order, and the main loop goes on
// meanwhile. Every matched call is answered exactly once; an unknown name is
// left unanswered here and the bridge rejects it with not_found_text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/page_bridge/invocation.h"

namespace larkpin::commands {

class App;

// The record a command rejects with when its body fails; a body that throws
// anyway is answered with a record of this kind carrying the exception's text.
enum class FailureKind : std::uint8_t {
  PlainText,  // a JSON string (also the commands that fail only on arguments)
  CaptureApi,
  CaptureCommand,
  Cloud,
  Settings,
};

struct CommandInfo {
  std::string_view name;
  bool asynchronous;
  FailureKind failure;
};

// The catalogue, in its fixed order.
std::span<const CommandInfo> command_catalogue();

// True when the name is a command (the call is then answered by the command
// or its task); false otherwise (the call is not answered).
bool invoke_handler(App& app, page_bridge::Invocation invocation);

// "Command {command} not found", the bridge's rejection of an unknown name.
std::string not_found_text(std::string_view command);

// The bridge: invoke_handler, and for an unknown name a rejection with the
// not-found text as a JSON string.
void invoke_command(App& app, page_bridge::Invocation invocation);

}  // namespace larkpin::commands
