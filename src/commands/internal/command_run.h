#pragma once
// How the dispatcher runs one matched command so that it answers exactly
// once, whatever its body does: a body that throws anyway (a library,
// bad_alloc) is answered with its command's own error record carrying the
// exception's text, and never takes the process down.

#include <string_view>

#include "commands/dispatcher.h"
#include "commands/internal/commands.h"

namespace larkpin::commands {

// "the async runtime has shut down": the answer of an asynchronous command
// that arrives after the runtime stopped taking tasks.
inline constexpr std::string_view kRuntimeStoppedText = "the async runtime has shut down";

// The rejection of a body that failed with text instead of returning: a
// record of the command's failure kind, or a plain JSON string.
page_bridge::Answer escaped_failure_answer(FailureKind kind, std::string_view text);

// Decodes and runs a synchronous body on the calling thread and answers.
void run_sync_command(App& app, page_bridge::Invocation invocation, commands::SyncCommand body, FailureKind kind);

// Queues the invocation of a synchronous body in a serial queue of the async
// runtime, which decodes, runs the body and answers as on the calling thread,
// one command after another in the order they were called.
void start_queued_command(App& app, page_bridge::Invocation invocation, commands::SyncCommand body, FailureKind kind,
                          SerialQueue queue);

// Moves the invocation into a task of the async runtime, which decodes, runs
// the body and answers.
void start_async_command(App& app, page_bridge::Invocation invocation, commands::AsyncCommand body, FailureKind kind);

}  // namespace larkpin::commands
