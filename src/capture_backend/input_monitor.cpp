/*
 * Runs the mouse and keyboard hooks on a thread of their own and passes accepted notifications to
 * the one callback in a process-wide slot. Starting fills the slot, launches the thread and waits
 * for its ready report; the thread installs the hooks, publishes them in a shared cell, reports,
 * and pumps until told to quit. Stopping posts the quit through that cell, joins the thread and
 * only then empties the slot. Code that finds the slot or the report poisoned backs off without
 * using what it guards.
 */
#include "capture_backend/input_monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/io_error.h"
#include "base/thread_names.h"
#include "capture_backend/internal/input_monitor_testing.h"
#include "capture_backend/internal/poison_mutex.h"

namespace larkpin::capture_backend {

namespace {

using Clock = std::chrono::steady_clock;
using SharedCallback = std::shared_ptr<const InputCallback>;

// The thread's role name; Linux keeps the first 15 bytes of a thread name.

Clock::time_point touch_input_time_base() {
  // A local static is initialised once even when threads race to it, so every caller gets the same
  // instant.
  static const Clock::time_point base = Clock::now();
  return base;
}

struct CallbackSlot {
  internal::PoisonMutex mutex;
  SharedCallback callback;
};

CallbackSlot& callback_slot() {
  static CallbackSlot slot;
  return slot;
}

// Takes the callback out of the slot and releases it after unlocking; a
// poisoned slot is left as it is.
void empty_callback_slot() {
  // Declared outside the if, this outlives the lock. Destroying the callback can run code of its
  // captured objects, which could come back to the slot and would deadlock if the lock were still
  // held.
  SharedCallback released;
  if (auto lock = callback_slot().mutex.lock()) released = std::move(callback_slot().callback);
}

enum class ReadyState : std::uint8_t { Succeeded = 0, Failed = 1, Pending = 2 };

struct ReadyReport {
  internal::PoisonMutex mutex;
  ReadyState state = ReadyState::Pending;
  std::condition_variable changed;
};

std::atomic<bool> g_poison_next_report{false};
std::atomic<int> g_fail_next_thread_start{0};

void dispatch(const InputAction& action) {
  SharedCallback callback;
  {
    // The lock covers only the copying of the shared pointer. The copy keeps the callback alive
    // while it runs, even if the slot is emptied meanwhile, and a slow callback does not block the
    // slot.
    auto lock = callback_slot().mutex.lock();
    if (!lock || !callback_slot().callback) return;
    callback = callback_slot().callback;
  }
  const auto elapsed = Clock::now() - touch_input_time_base();
  // Whole seconds and the remainder are converted apart, both rounding down: 2.7509 s gives 2 s
  // and 750,900,000 ns, so 2000 + 750 = 2750 ms.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  InputEvent event;
  event.timestamp_ms = static_cast<std::uint64_t>(seconds.count()) * 1000 +
                       static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
  event.kind = action.kind;
  event.x = action.x;
  event.y = action.y;
  event.enter = action.enter;
  event.special_key = action.special_key;
  (*callback)(event);
}

class HookProcedures final : public platform::InputHookHandler {
 public:
  void on_mouse(const platform::MouseNotification& n) override {
    if (auto action = mouse_action(n)) dispatch(*action);
  }
  void on_key(const platform::KeyNotification& n) override {
    if (auto action = key_action(n)) dispatch(*action);
  }
};

}  // namespace

// The hooks of a running hook thread, for the stopping thread to end their
// pump. Set once both hooks exist, cleared before the hooks are removed.
struct InputMonitor::HookThreadCell {
  std::mutex mutex;
  platform::InputHooks* hooks = nullptr;

  void post_quit() {
    // Holding the lock during the call keeps the hook thread from clearing the cell, and so from
    // destroying the hooks, until the quit is posted. Once the cell is cleared, posting does
    // nothing.
    std::lock_guard lock(mutex);
    if (hooks != nullptr) hooks->post_quit();
  }
  void set(platform::InputHooks* value) {
    std::lock_guard lock(mutex);
    hooks = value;
  }
};

namespace {

void hook_thread_body(platform::InputSource& source, std::shared_ptr<InputMonitor::HookThreadCell> cell,
                      std::shared_ptr<ReadyReport> report) {
  name_current_thread(thread_names::kInputMonitor);

  // Declared before the hooks and so destroyed after them, also when an exception unwinds: the
  // handler exists as long as the hooks that were given it.
  HookProcedures procedures;
  std::unique_ptr<platform::InputHooks> hooks = source.install_hooks(procedures);
  const bool installed = hooks && hooks->mouse_hook_installed() && hooks->keyboard_hook_installed();
  // Published before the report: start may return as soon as the report is made, and a stop right
  // after that must find hooks to quit, or its join would wait on a pump nobody ends.
  if (installed) cell->set(hooks.get());
  {
    auto lock = report->mutex.lock();
    if (!lock) {
      // Nobody waits for a report that cannot be written; end the thread.
      std::fputs("larkpin-input-monitor: input monitor ready lock poisoned\n", stderr);
      cell->set(nullptr);
      return;
    }
    internal::PoisonOnUnwind poison_on_failure(report->mutex);
    report->state = installed ? ReadyState::Succeeded : ReadyState::Failed;
    report->changed.notify_all();
  }
  // After a failed installation the pump is skipped, but the lines below still run and release
  // whichever hook was installed.
  if (installed) hooks->pump();
  cell->set(nullptr);
  hooks.reset();  // removes the hooks, the mouse hook first
}

}  // namespace

std::expected<InputMonitor, CaptureError> InputMonitor::start(platform::InputSource& source,
                                                              InputCallback callback) {
  // Fixing the base before the hooks exist makes the first event count from the start and not from
  // its own dispatch.
  touch_input_time_base();
  {
    auto lock = callback_slot().mutex.lock();
    if (!lock) return std::unexpected(CaptureError::message("input callback lock poisoned"));
    // A filled slot is also the mark of a running monitor. Testing and filling it under one lock
    // keeps two simultaneous starts from both succeeding.
    if (callback_slot().callback) {
      return std::unexpected(CaptureError::message("an input monitor is already running"));
    }
    internal::PoisonOnUnwind poison_on_failure(callback_slot().mutex);
    callback_slot().callback = std::make_shared<const InputCallback>(std::move(callback));
  }

  // Both are shared with the thread, which can outlive this call when it is detached below.
  auto cell = std::make_shared<HookThreadCell>();
  auto report = std::make_shared<ReadyReport>();
  if (g_poison_next_report.exchange(false)) report->mutex.mark_poisoned();

  std::thread thread;
  try {
    // The exchange uses the request up, so only one start is affected. It throws the type
    // std::thread itself throws, so both failures take the same catch.
    if (const int error = g_fail_next_thread_start.exchange(0); error != 0) {
      throw std::system_error(error, std::generic_category());
    }
    thread = std::thread([&source, cell, report] {
      try {
        hook_thread_body(source, cell, report);
      } catch (...) {
        // A hook thread that fails ends; the stopping thread ignores how.
        cell->set(nullptr);
      }
    });
  } catch (const std::system_error& failure) {
    // Each failure after the slot was filled must empty it again, or later starts would be told
    // that a monitor is already running.
    empty_callback_slot();
    return std::unexpected(CaptureError::message(os_error_text(failure.code().value())));
  }

  ReadyState state;
  {
    auto lock = report->mutex.lock();
    // The thread has to be detached or joined before returning, since destroying a joinable
    // std::thread terminates the process.
    if (!lock) {
      // The hook thread is not waited for.
      thread.detach();
      empty_callback_slot();
      return std::unexpected(CaptureError::message("input monitor lock poisoned"));
    }
    // Testing the state covers spurious wake-ups and a report made before this wait began.
    report->changed.wait(*lock, [&] { return report->state != ReadyState::Pending; });
    state = report->state;
    report->state = ReadyState::Pending;
  }
  if (state == ReadyState::Failed) {
    empty_callback_slot();
    thread.join();  // it has reported and is removing its hooks
    return std::unexpected(CaptureError::input_monitoring_unavailable());
  }
  return InputMonitor(std::move(cell), std::move(thread));
}

InputMonitor::InputMonitor(std::shared_ptr<HookThreadCell> cell, std::thread thread)
    : cell_(std::move(cell)), thread_(std::move(thread)) {}

InputMonitor::InputMonitor(InputMonitor&& other) noexcept
    : cell_(std::move(other.cell_)), thread_(std::move(other.thread_)) {
  // A moved-from optional still holds a value, here an empty thread. Without the reset, the
  // destructor of `other` would pass the test in stop_input_monitor and empty the slot, taking the
  // callback from the monitor that now owns the thread.
  other.thread_.reset();
}

InputMonitor& InputMonitor::operator=(InputMonitor&& other) noexcept {
  if (this != &other) {
    // The old thread must be ended first, because assigning over a joinable std::thread terminates
    // the process.
    stop_input_monitor(*this);
    cell_ = std::move(other.cell_);
    thread_ = std::move(other.thread_);
    other.thread_.reset();
  }
  return *this;
}

InputMonitor::~InputMonitor() { stop_input_monitor(*this); }

void InputMonitor::close() && { stop_input_monitor(*this); }

// The slot is emptied after the join, so events still arriving during the stop find their
// callback, and a new monitor cannot start before the old hook thread has ended. This must not be
// called from the callback: it runs on the hook thread, which cannot join itself.
void stop_input_monitor(InputMonitor& monitor) {
  if (!monitor.thread_) return;  // stopped already (or moved from)
  if (monitor.cell_) monitor.cell_->post_quit();
  if (monitor.thread_->joinable()) monitor.thread_->join();
  monitor.thread_.reset();
  empty_callback_slot();
}

namespace testing {

void poison_input_callback_slot() { callback_slot().mutex.mark_poisoned(); }
void clear_input_callback_slot_poison() { callback_slot().mutex.clear_poison(); }
void poison_next_ready_report() { g_poison_next_report.store(true); }
void fail_next_hook_thread_start(int error_number) { g_fail_next_thread_start.store(error_number); }
void reset_input_callback_slot() {
  // The poison goes first, because emptying leaves a poisoned slot untouched.
  callback_slot().mutex.clear_poison();
  empty_callback_slot();
}
bool input_callback_registered() {
  auto lock = callback_slot().mutex.lock();
  return lock && callback_slot().callback != nullptr;
}
std::chrono::steady_clock::time_point input_time_base() { return touch_input_time_base(); }

}  // namespace testing

}  // namespace larkpin::capture_backend
