// A command body that throws anyway is answered once with its command's own
// error record carrying the exception's text, synchronous or asynchronous; a
// task of the runtime whose awaited operation throws or is dropped still ends.

#include <future>
#include <new>
#include <thread>

#include "commands/internal/async.h"
#include "commands/internal/command_run.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

namespace cmd = larkpin::commands::commands;

// Pairs a failure kind with the exact JSON an escaped exception must produce under it, so the same
// thrown text can be checked in each shape.
struct KindCase {
  FailureKind kind;
  std::string answer;  // for the text "disk on fire"
};

// The exception text goes into "message" unchanged, while the other fields are fixed by the kind.
// Plain text has no record at all, just a JSON string, and the two capture kinds share one shape
// here.
const std::vector<KindCase> kKindCases = {
    {FailureKind::PlainText, R"("disk on fire")"},
    {FailureKind::CaptureApi, R"({"code":"capture_failed","message":"disk on fire","recovery":"retry"})"},
    {FailureKind::CaptureCommand, R"({"code":"capture_failed","message":"disk on fire","recovery":"retry"})"},
    {FailureKind::Cloud, R"({"code":"cloud_failed","message":"disk on fire","retryable":true})"},
    {FailureKind::Settings, R"({"code":"settings_failed","message":"disk on fire"})"},
};

page_bridge::Answer throws_runtime_error(App&, const Args&) { throw std::runtime_error("disk on fire"); }
page_bridge::Answer throws_bad_alloc(App&, const Args&) { throw std::bad_alloc(); }
// An int has no what(), so a handler for std::exception alone would let it through. The expected
// text for such values is "unknown exception".
page_bridge::Answer throws_an_int(App&, const Args&) { throw 7; }

async::Task<page_bridge::Answer> async_throws_runtime_error(App&, const Args&) {
  throw std::runtime_error("disk on fire");
  // Never reached, but needed: co_return is what makes this function a coroutine. Without it the
  // throw would happen in the plain call, before there is a task to carry the exception.
  co_return cmd::resolve_null();
}
async::Task<page_bridge::Answer> async_throws_bad_alloc(App&, const Args&) {
  throw std::bad_alloc();
  co_return cmd::resolve_null();
}
async::Task<page_bridge::Answer> async_throws_an_int(App&, const Args&) {
  throw 7;
  co_return cmd::resolve_null();
}

// Throws after the task has been suspended once, so the exception leaves a
// resumed coroutine on a worker thread.
async::Task<page_bridge::Answer> throws_after_awaiting(App& app, const Args&) {
  // Stands for an operation that completes elsewhere: it returns at once, and a new thread
  // delivers 1 through done.
  std::function<void(std::function<void(int)>)> start = [](std::function<void(int)> done) {
    // Detaching is possible because the thread owns done by move and touches no local of the
    // coroutine.
    std::thread([done = std::move(done)] { done(1); }).detach();
  };
  auto waiting = async::await_callback<int>(app.runtime(), std::move(start));
  int got = co_await std::move(waiting);
  // Ties the throw to the awaited value. If anything but 1 arrived, the task would end in
  // resolve_null and the comparison with the failure record would fail.
  if (got == 1) throw std::runtime_error("disk on fire");
  co_return cmd::resolve_null();
}

// Waits for the one answer of a reply; the count says whether it came once.
struct AnswerBox {
  // Declared first because the future's initialiser calls get_future() on it. It accepts one
  // value, so each call under test needs a fresh box.
  std::promise<page_bridge::Answer> promise;
  std::future<page_bridge::Answer> future = promise.get_future();
  // The callback holds a pointer to this box, so a box must not be moved and must live until its
  // answer has come.
  page_bridge::Reply reply{[this](page_bridge::Answer a) { promise.set_value(std::move(a)); }};
  // Call it once per box: get() moves the answer out and leaves the future without a state.
  page_bridge::Answer wait() {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no answer";
    return future.get();
  }
};

page_bridge::Invocation invocation_for(AnswerBox& box) {
  // The name is not in the catalogue and need not be, since the tests pass the body directly to
  // the run functions. The reply is copied, and its copies share the attempt count that the tests
  // later read from box.reply.
  return page_bridge::Invocation{"test_command", json::Value::empty_object(), box.reply};
}

TEST(EscapedFailure, EachKindAnswersItsOwnRecordWithTheExceptionText) {
  Harness h;
  for (const KindCase& c : kKindCases) {
    AnswerBox sync_box;
    run_sync_command(*h.app, invocation_for(sync_box), throws_runtime_error, c.kind);
    EXPECT_EQ(sync_box.wait(), (page_bridge::Answer{false, c.answer}));
    EXPECT_EQ(sync_box.reply.attempts(), 1);

    // Covers both places a coroutine can throw: before its first suspension and after being
    // resumed. The two must be indistinguishable in the answer.
    for (cmd::AsyncCommand body : {async_throws_runtime_error, throws_after_awaiting}) {
      AnswerBox async_box;
      start_async_command(*h.app, invocation_for(async_box), body, c.kind);
      EXPECT_EQ(async_box.wait(), (page_bridge::Answer{false, c.answer}));
      EXPECT_EQ(async_box.reply.attempts(), 1);
    }
  }
}

TEST(EscapedFailure, AnyThrownValueIsAnsweredAndTheProcessGoesOn) {
  Harness h;
  // The text of std::bad_alloc differs between standard libraries, so the expectation is taken
  // from what() instead of being written out.
  const std::string bad_alloc_text = json_string(std::bad_alloc().what());
  const std::vector<std::pair<cmd::SyncCommand, std::string>> sync_cases = {
      {throws_bad_alloc, bad_alloc_text}, {throws_an_int, R"("unknown exception")"}};
  for (const auto& [body, text] : sync_cases) {
    AnswerBox box;
    run_sync_command(*h.app, invocation_for(box), body, FailureKind::PlainText);
    EXPECT_EQ(box.wait(), (page_bridge::Answer{false, text}));
    AnswerBox queued;
    // The same body also runs through a serial queue. The second round uses that queue after the
    // first body threw in it, so a queue stopped by an exception would leave this box without an
    // answer.
    start_queued_command(*h.app, invocation_for(queued), body, FailureKind::PlainText, SerialQueue::DeviceSession);
    EXPECT_EQ(queued.wait(), (page_bridge::Answer{false, text}));
  }
  const std::vector<std::pair<cmd::AsyncCommand, std::string>> async_cases = {
      {async_throws_bad_alloc, bad_alloc_text}, {async_throws_an_int, R"("unknown exception")"}};
  for (const auto& [body, text] : async_cases) {
    AnswerBox box;
    start_async_command(*h.app, invocation_for(box), body, FailureKind::PlainText);
    EXPECT_EQ(box.wait(), (page_bridge::Answer{false, text}));
  }
  // The runtime still runs tasks afterwards.
  EXPECT_TRUE(h.call("hide_countdown_overlay").ok);
}

TEST(EscapedFailure, AnAsyncCommandAfterShutdownIsStillAnswered) {
  Harness h;
  h.runtime.shutdown();
  AnswerBox box;
  // The body would fail with "disk on fire". Getting the shutdown text instead shows that the body
  // was not run, and the record still follows the kind passed in.
  start_async_command(*h.app, invocation_for(box), async_throws_runtime_error, FailureKind::Cloud);
  EXPECT_EQ(box.wait(),
            (page_bridge::Answer{false, R"({"code":"cloud_failed","message":"the async runtime has shut down","retryable":true})"}));
}

TEST(EscapedFailure, AQueuedCommandAfterShutdownIsStillAnswered) {
  Harness h;
  h.runtime.shutdown();
  AnswerBox box;
  // The queue path needs its own check: a command queued after shutdown must be refused with an
  // answer, not left waiting in a queue that nobody drains.
  start_queued_command(*h.app, invocation_for(box), throws_runtime_error, FailureKind::CaptureCommand,
                       SerialQueue::DeviceListing);
  EXPECT_EQ(box.wait(),
            (page_bridge::Answer{false, R"({"code":"capture_failed","message":"the async runtime has shut down","recovery":"retry"})"}));
}

// Real commands of the catalogue whose managed state is missing: the lookup
// throws inside the body, and each answers with its own kind of record.
TEST(EscapedFailure, RealCommandsThatThrowAnswerTheirCataloguedRecord) {
  FakeDesktopShell shell;
  AsyncRuntime runtime{2, 2};
  ShellFacilities f;
  // One fake serves as windows, events and dialogs. No manager or settings are registered with the
  // app, which is what makes the lookups fail.
  f.windows = &shell;
  f.events = &shell;
  f.dialogs = &shell;
  App app(f, runtime);
  struct Case {
    std::string command;
    std::string payload;
    // Only the start is compared; what follows "state not managed: " is left open. For
    // smart_capture_snapshot the prefix begins with a quote, as its kind is plain text.
    std::string code_prefix;
  };
  // The directory given to inspect_video_capture is needed to get past argument reading. With {}
  // the command would be rejected for the missing key before any lookup.
  const std::vector<Case> cases = {
      {"start_smart_capture", "{}", R"({"code":"capture_failed","message":"state not managed: )"},
      {"finalize_smart_capture", "{}", R"({"code":"capture_failed","message":"state not managed: )"},
      {"desktop_settings", "{}", R"({"code":"settings_failed","message":"state not managed: )"},
      {"open_saved_capture", "{}", R"({"code":"cloud_failed","message":"state not managed: )"},
      {"inspect_video_capture", R"({"directory":"/x"})", R"({"code":"cloud_failed","message":"state not managed: )"},
      {"smart_capture_snapshot", "{}", R"("state not managed: )"},
  };
  for (const Case& c : cases) {
    AnswerBox box;
    invoke_command(app, page_bridge::Invocation{c.command, *json::parse_value(c.payload), box.reply});
    page_bridge::Answer a = box.wait();
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_TRUE(a.json.starts_with(c.code_prefix)) << c.command << ": " << a.json;
    EXPECT_EQ(box.reply.attempts(), 1) << c.command;
  }
  // Locals are destroyed in reverse order, so app would go before the runtime. Shutting down here
  // ends the tasks while the app they refer to still exists.
  runtime.shutdown();
}

// ---- the runtime's awaited operations ----

async::Task<void> await_into(AsyncRuntime& rt, std::function<void(std::function<void(int)>)> start,
                             std::promise<std::string>& outcome) {
  // Both the normal and the failing path store their text here, so the promise is set in a single
  // place, outside the try block.
  std::string text;
  try {
    auto waiting = async::await_callback<int>(rt, std::move(start));
    int value = co_await std::move(waiting);
    text = "value " + std::to_string(value);
  } catch (const std::exception& e) {
    text = std::string("failure: ") + e.what();
  }
  outcome.set_value(text);
}

TEST(AsyncRuntimeFailures, AnAwaitedOperationEndsWithItsValueOrItsFailure) {
  struct Case {
    std::string name;
    // Receives the completion callback. It may call it now, later, from another thread or not at
    // all, and it may throw; each must end the wait.
    std::function<void(std::function<void(int)>)> start;
    std::string outcome;
  };
  // The first call wins: done(5) followed by done(6) gives 5. Destroying the last copy of done
  // without a call counts as a failure, on whichever thread it happens, so a lost callback cannot
  // leave a task suspended for good.
  const std::vector<Case> cases = {
      {"called on another thread", [](std::function<void(int)> done) { std::thread([done] { done(5); }).detach(); },
       "value 5"},
      {"called twice", [](std::function<void(int)> done) { done(5); done(6); }, "value 5"},
      {"start throws", [](std::function<void(int)>) { throw std::runtime_error("no device"); }, "failure: no device"},
      {"dropped without a call", [](std::function<void(int)>) {}, "failure: the operation ended without an answer"},
      {"dropped by a thread", [](std::function<void(int)> done) { std::thread([done] {}).detach(); },
       "failure: the operation ended without an answer"},
  };
  AsyncRuntime rt{2, 2};
  for (const Case& c : cases) {
    std::promise<std::string> outcome;
    auto future = outcome.get_future();
    ASSERT_TRUE(async::spawn(rt, await_into(rt, c.start, outcome)));
    // Fatal, because get() on a task that never ended would block the whole test run.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    EXPECT_EQ(future.get(), c.outcome) << c.name;
  }
}

TEST(AsyncRuntimeFailures, AJobThatThrowsLeavesThePoolRunning) {
  // With one thread of each sort there is no spare: if a throwing job took its thread down, the
  // jobs queued after it would never run.
  AsyncRuntime rt{1, 1};
  rt.spawn([] { throw std::runtime_error("job failed"); });
  rt.spawn_blocking([] { throw 3; });
  std::promise<void> worker_ran, blocking_ran;
  rt.spawn([&] { worker_ran.set_value(); });
  rt.spawn_blocking([&] { blocking_ran.set_value(); });
  EXPECT_EQ(worker_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(blocking_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(AsyncRuntimeFailures, ShutdownWaitsForACompletionHeldByAnotherThread) {
  // The thread posts its completion only after shutdown has begun; the task
  // still resumes, and the pools outlive the post.
  auto rt = std::make_unique<AsyncRuntime>(1, 1);
  std::promise<void> release;
  // A shared_future can be copied, which the lambda needs in order to be stored in a
  // std::function; a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::string> outcome;
  auto future = outcome.get_future();
  std::thread holder;
  std::function<void(std::function<void(int)>)> start = [&holder, released](std::function<void(int)> done) {
    holder = std::thread([done, released] {
      released.wait();
      done(9);
    });
  };
  ASSERT_TRUE(async::spawn(*rt, await_into(*rt, start, outcome)));
  // Shutdown waits for the held completion, and this thread is the one that releases it. Calling
  // shutdown here directly would block forever.
  std::thread stopper([&] { rt->shutdown(); });
  release.set_value();
  stopper.join();
  // A wait of zero seconds: once shutdown has returned, the task must already have finished, so no
  // extra time is granted.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get(), "value 9");
  // The holder may still be returning from done(9) or dropping its copy of done at this point.
  // Destroying the runtime before the join checks that such a late thread does no harm.
  rt.reset();
  holder.join();
}

}  // namespace
}  // namespace larkpin::testing
