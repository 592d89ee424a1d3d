/*
 * Runs a command body and delivers its answer to the page, on the calling thread, on a serial
 * queue or as a task of the async runtime. Whichever way is taken, an exception from the body
 * becomes a rejection in the error shape that belongs to the command's FailureKind. If the runtime
 * refuses the work, the starter sends that same kind of rejection itself, so the page is not left
 * waiting.
 */
#include "commands/internal/command_run.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "commands/error_records.h"
#include "commands/settings.h"

namespace larkpin::commands {

page_bridge::Answer escaped_failure_answer(FailureKind kind, std::string_view text) {
  // The codes and recoveries the page falls back to for a failure it cannot
  // read, so the page reacts the same whichever side noticed the fault.
  std::string message(text);
  // PlainText breaks out to the bare text at the end; the other kinds return a record with a
  // general failure code and the exception's message.
  switch (kind) {
    case FailureKind::PlainText: break;
    case FailureKind::CaptureApi:
      return commands::reject_record(CaptureApiError{CaptureErrorCode::CaptureFailed, std::move(message), Recovery::Retry});
    case FailureKind::CaptureCommand:
      return commands::reject_record(CaptureCommandError{CaptureErrorCode::CaptureFailed, std::move(message), Recovery::Retry});
    case FailureKind::Cloud: return commands::reject_record(CloudError{cloud_codes::kCloudFailed, std::move(message), true});
    case FailureKind::Settings: return commands::reject_record(SettingsError{std::string(kSettingsFailed), std::move(message)});
  }
  return commands::reject_text(message);
}

namespace {

void deliver(page_bridge::Reply& reply, const page_bridge::Answer& answer) {
  if (answer.ok) reply.resolve(answer.json);
  else reply.reject(answer.json);
}

async::Task<void> run_async_command(App& app, page_bridge::Invocation invocation, commands::AsyncCommand body,
                                    FailureKind kind) {
  std::optional<page_bridge::Answer> answer;
  std::exception_ptr escaped;
  try {
    // Args keeps a reference to the payload, not a copy. The invocation is a by-value parameter
    // and so lives in the coroutine frame, which keeps it valid while the body is suspended.
    Args args(invocation.command, invocation.payload);
    auto running = body(app, args);
    answer = co_await std::move(running);
  } catch (...) {
    escaped = std::current_exception();
  }
  // Reached with either an answer or an escaped exception, so answer is set by the time it is
  // dereferenced below.
  if (escaped) answer = escaped_failure_answer(kind, async::failure_text(escaped));
  deliver(invocation.reply, *answer);
}

}  // namespace

void run_sync_command(App& app, page_bridge::Invocation invocation, commands::SyncCommand body, FailureKind kind) {
  std::optional<page_bridge::Answer> answer;
  try {
    Args args(invocation.command, invocation.payload);
    answer = body(app, args);
  } catch (...) {
    answer = escaped_failure_answer(kind, async::failure_text(std::current_exception()));
  }
  deliver(invocation.reply, *answer);
}

void start_queued_command(App& app, page_bridge::Invocation invocation, commands::SyncCommand body, FailureKind kind,
                          SerialQueue queue) {
  // Copied before the invocation is moved away, so that a reply is still at hand if the queue
  // refuses the job.
  page_bridge::Reply reply = invocation.reply;
  // std::function needs a copyable closure; sharing the invocation meets that whatever it holds.
  // The job moves it out, so it can run once.
  auto queued = std::make_shared<page_bridge::Invocation>(std::move(invocation));
  App* handle = &app;
  if (!app.runtime().spawn_serial(queue, [handle, queued, body, kind] {
        run_sync_command(*handle, std::move(*queued), body, kind);
      })) {
    deliver(reply, escaped_failure_answer(kind, kRuntimeStoppedText));
  }
}

void start_async_command(App& app, page_bridge::Invocation invocation, commands::AsyncCommand body, FailureKind kind) {
  page_bridge::Reply reply = invocation.reply;
  // The coroutine takes over the invocation here. On refusal its body does not deliver an answer,
  // and the copied reply does so instead.
  if (!async::spawn(app.runtime(), run_async_command(app, std::move(invocation), body, kind))) {
    deliver(reply, escaped_failure_answer(kind, kRuntimeStoppedText));
  }
}

}  // namespace larkpin::commands
