// Exactly the 54 names dispatch; every argument-failure text is
// produced exactly; asynchronous commands answer once, from their task.

#include <future>
#include <map>
#include <set>
#include <thread>

#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// Order matters here: the catalogue test compares entry k of command_catalogue() with kNames[k],
// so a new command must go in at the same position in both lists, and the literal counts of 54
// must change with them.
const std::vector<std::string> kNames = {
    "capture_support", "request_accessibility_permission", "request_screen_recording_permission",
    "request_input_monitoring_permission", "open_accessibility_settings", "open_screen_recording_settings",
    "open_input_monitoring_settings", "prepare_input_monitoring_setup", "start_smart_capture", "pause_smart_capture",
    "resume_smart_capture", "create_manual_step", "smart_capture_snapshot", "start_device_capture",
    "pause_device_capture", "resume_device_capture", "create_manual_device_step", "finalize_device_capture",
    "device_capture_snapshot", "select_device_capture_target", "session_clips", "reveal_capture",
    "capture_window_options", "device_inventory", "desktop_connection_snapshot", "begin_desktop_connection",
    "disconnect_desktop_connection", "open_studio_url", "companion_snapshot", "reset_companion_pairing",
    "recoverable_sessions", "preserve_recovered_capture", "discard_recovered_capture", "read_capture_manifest",
    "quit_desktop_app", "open_saved_capture", "inspect_video_capture", "upload_capture_to_cloud",
    "upload_video_capture_to_cloud", "finalize_smart_capture", "select_smart_capture_target",
    "select_mirrored_device_target", "capture_with_picker", "choose_capture_root", "show_countdown_overlay",
    "hide_countdown_overlay", "desktop_settings", "set_capture_mode", "set_capture_audio", "set_clip_length",
    "set_start_delay", "set_delete_after_upload", "set_capture_root", "shortcut_bindings"};

// These are the names the catalogue must flag as asynchronous. Being absent does not mean a
// command answers on the calling thread: create_manual_device_step, device_capture_snapshot and
// pause_device_capture are not flagged, yet a later test shows them answering from a queue on
// another thread.
const std::set<std::string> kAsync = {"open_saved_capture",         "capture_with_picker",
                                      "choose_capture_root",        "inspect_video_capture",
                                      "show_countdown_overlay",     "hide_countdown_overlay",
                                      "finalize_smart_capture",     "upload_capture_to_cloud",
                                      "select_smart_capture_target", "upload_video_capture_to_cloud",
                                      "select_mirrored_device_target"};

// Pins names, order, flags and counts together. The page addresses commands by name, so renaming,
// dropping or reordering an entry has to be matched by a deliberate edit of kNames.
TEST(Dispatcher, CatalogueHoldsExactlyTheFiftyFourNamesInOrder) {
  auto catalogue = command_catalogue();
  // Fatal on purpose: the loop below indexes kNames by the catalogue's position, so a longer
  // catalogue would read past the end of the list.
  ASSERT_EQ(catalogue.size(), 54u);
  std::set<std::string> seen;
  std::size_t async_count = 0;
  for (std::size_t k = 0; k < catalogue.size(); ++k) {
    EXPECT_EQ(catalogue[k].name, kNames[k]);
    EXPECT_EQ(catalogue[k].asynchronous, kAsync.count(kNames[k]) == 1) << kNames[k];
    // The bounds are the real extremes of the list: session_clips has 13 characters and
    // request_screen_recording_permission has 35. A shorter or longer new name means moving the
    // bound as well.
    EXPECT_GE(catalogue[k].name.size(), 13u);
    EXPECT_LE(catalogue[k].name.size(), 35u);
    seen.insert(std::string(catalogue[k].name));
    if (catalogue[k].asynchronous) ++async_count;
  }
  // The set drops duplicates, so a name entered twice in both lists, which passes the comparison
  // by position, shows up here as 53 instead of 54.
  EXPECT_EQ(seen.size(), 54u);
  // Catches a misspelt entry in kAsync whose command also lost its flag in the catalogue. The
  // comparison by name would agree on false for that command, but the total would fall to 10.
  EXPECT_EQ(async_count, 11u);
}

// The record each command rejects with; the rest reject with plain text.
TEST(Dispatcher, FailureKindsFollowTheCatalogue) {
  // Commands missing from this map are expected to be FailureKind::PlainText, so a new command
  // that rejects with a record needs an entry here. The kind covers failures of the command
  // itself; argument failures are plain strings whatever the kind, as the kArgCases rows for
  // open_studio_url and show_countdown_overlay show.
  const std::map<std::string, FailureKind> records = {
      {"open_accessibility_settings", FailureKind::CaptureApi}, {"open_screen_recording_settings", FailureKind::CaptureApi},
      {"open_input_monitoring_settings", FailureKind::CaptureApi}, {"prepare_input_monitoring_setup", FailureKind::CaptureApi},
      {"reveal_capture", FailureKind::CaptureApi}, {"capture_with_picker", FailureKind::CaptureApi},
      {"show_countdown_overlay", FailureKind::CaptureApi},
      {"start_smart_capture", FailureKind::CaptureCommand}, {"pause_smart_capture", FailureKind::CaptureCommand},
      {"resume_smart_capture", FailureKind::CaptureCommand}, {"create_manual_step", FailureKind::CaptureCommand},
      {"start_device_capture", FailureKind::CaptureCommand}, {"pause_device_capture", FailureKind::CaptureCommand},
      {"resume_device_capture", FailureKind::CaptureCommand}, {"create_manual_device_step", FailureKind::CaptureCommand},
      {"finalize_device_capture", FailureKind::CaptureCommand}, {"select_device_capture_target", FailureKind::CaptureCommand},
      {"recoverable_sessions", FailureKind::CaptureCommand}, {"preserve_recovered_capture", FailureKind::CaptureCommand},
      {"discard_recovered_capture", FailureKind::CaptureCommand}, {"finalize_smart_capture", FailureKind::CaptureCommand},
      {"select_smart_capture_target", FailureKind::CaptureCommand},
      {"select_mirrored_device_target", FailureKind::CaptureCommand},
      {"begin_desktop_connection", FailureKind::Cloud}, {"disconnect_desktop_connection", FailureKind::Cloud},
      {"open_studio_url", FailureKind::Cloud}, {"read_capture_manifest", FailureKind::Cloud},
      {"open_saved_capture", FailureKind::Cloud}, {"inspect_video_capture", FailureKind::Cloud},
      {"upload_capture_to_cloud", FailureKind::Cloud}, {"upload_video_capture_to_cloud", FailureKind::Cloud},
      {"choose_capture_root", FailureKind::Settings}, {"desktop_settings", FailureKind::Settings},
      {"set_capture_mode", FailureKind::Settings}, {"set_capture_audio", FailureKind::Settings},
      {"set_clip_length", FailureKind::Settings}, {"set_start_delay", FailureKind::Settings},
      {"set_delete_after_upload", FailureKind::Settings}, {"set_capture_root", FailureKind::Settings},
  };
  // The loop walks the catalogue rather than the map, so the commands that fall back to plain text
  // are checked too.
  for (const CommandInfo& info : command_catalogue()) {
    auto it = records.find(std::string(info.name));
    FailureKind expected = it == records.end() ? FailureKind::PlainText : it->second;
    EXPECT_EQ(info.failure, expected) << info.name;
  }
}

// Sends an empty object to the commands and asks just for some answer. Those with required
// arguments reject it with a missing-key text, which counts as an answer here, so a.ok is
// deliberately not looked at.
TEST(Dispatcher, EveryNameIsHandledAndAnsweredOnce) {
  Harness h;
  for (const auto& name : kNames) {
    if (name == "choose_capture_root" || name == "open_saved_capture") continue;  // dialogs: covered elsewhere
    page_bridge::Answer a = h.call(name, "{}");
    EXPECT_FALSE(a.json.empty()) << name;
  }
}

// Lookup is by exact name: no case folding, no trimming and no prefix match. The samples vary one
// real name by its case, a trailing space, a cut and an added letter, and include the empty name.
TEST(Dispatcher, UnknownNamesAreNotHandled) {
  Harness h;
  for (std::string name : {"Capture_support", "capture_support ", "capture", "", "CAPTURE_SUPPORT", "capture_supportx"}) {
    page_bridge::Reply reply([](page_bridge::Answer) {});
    EXPECT_FALSE(invoke_handler(*h.app, page_bridge::Invocation{name, json::Value::empty_object(), reply})) << name;
    // A false return must leave the reply untouched, because the caller then sends the "not found"
    // text itself. If the handler had answered already, the page would get two answers to one
    // call.
    EXPECT_FALSE(reply.answered());
    page_bridge::Answer a = h.call(name, "{}");
    EXPECT_FALSE(a.ok);
    // Through h.call the same name does get an answer: a plain JSON string that repeats the name
    // exactly as sent, trailing space included.
    EXPECT_EQ(a.json, json_string("Command " + name + " not found"));
  }
}

TEST(Dispatcher, AsyncCommandIsHandledAtOnceAndAnswersFromItsTask) {
  Harness h;
  std::mutex m;
  std::condition_variable cv;
  // Doubles as the wait condition and the result. It is written under the mutex, so an answer that
  // arrives before the wait begins is not lost: the predicate is checked first and finds the
  // value.
  std::optional<std::thread::id> answered_on;
  page_bridge::Reply reply([&](page_bridge::Answer) {
    std::lock_guard lock(m);
    answered_on = std::this_thread::get_id();
    cv.notify_all();
  });
  // A bad argument of an asynchronous command: handled, rejected by the task.
  EXPECT_TRUE(invoke_handler(*h.app, page_bridge::Invocation{"show_countdown_overlay", *json::parse_value(R"({"seconds":-1})"), reply}));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return answered_on.has_value(); }));
  // Even a failure found while reading arguments must come from the task. An answer given inside
  // invoke_handler would carry this thread's id and fail here.
  EXPECT_NE(*answered_on, std::this_thread::get_id());
  EXPECT_EQ(reply.attempts(), 1);
  // The value -1 does not fit a u32, so the body must stop before it asks the shell for an overlay
  // window.
  EXPECT_TRUE(h.shell.window_calls().empty());
}

// The counterpart of the asynchronous case: the reply is checked right after the call returns,
// with no wait. The payload is a default json::Value instead of an object, which a command without
// arguments accepts.
TEST(Dispatcher, SyncCommandAnswersWithinTheCall) {
  Harness h;
  page_bridge::Reply reply([](page_bridge::Answer) {});
  EXPECT_TRUE(invoke_handler(*h.app, page_bridge::Invocation{"capture_support", json::Value(), reply}));
  EXPECT_TRUE(reply.answered());
  EXPECT_EQ(reply.attempts(), 1);
}

// The answers of several calls, in the order they came, and from which thread.
struct AnswerLog {
  // Guards answers and threads, since replies may come from several queues at once. Read them
  // through wait_for_count or count while answers can still arrive.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, page_bridge::Answer>> answers;
  std::set<std::thread::id> threads;

  // The callback keeps a pointer to this log and its own copy of the command name, so the log must
  // stay in place and outlive the replies it hands out.
  page_bridge::Reply reply_for(std::string command) {
    return page_bridge::Reply([this, command](page_bridge::Answer a) {
      std::lock_guard lock(m);
      answers.emplace_back(command, std::move(a));
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
    });
  }
  // Returns false after ten seconds instead of hanging the test. It accepts more answers than
  // asked for, so an exact number has to be checked by the caller, as the comparison of the order
  // does.
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return answers.size();
  }
};

// A device tool may keep a device command for many seconds: it waits in its
// queue off the calling thread, every other command is answered meanwhile,
// and the device session's commands still run in the order they were called.
TEST(Dispatcher, DeviceCommandsWaitOffTheCallingThreadInCallOrder) {
  Harness h;
  // Gives the fake a recording session to start from, so that the step and the pause have visible
  // effects: a stepCount of 1 and the status "paused".
  h.device->current = sample_snapshot(SessionStatus::Recording, "device-session");
  // The gate is keyed by the manager's call, create_manual_step, not by the command
  // create_manual_device_step that leads to it.
  h.device->gate.hold("create_manual_step");
  AnswerLog log;
  auto invoke = [&](const char* command) {
    EXPECT_TRUE(invoke_handler(*h.app, page_bridge::Invocation{command, json::Value::empty_object(), log.reply_for(command)}));
  };
  // Called from a helper thread only so that a step that held its caller fails the test instead of hanging it.
  std::thread::id handled_on;
  // std::launch::async forces a real thread. With the default policy the lambda might be deferred,
  // and wait_for would then report deferred without running it.
  auto handled = std::async(std::launch::async, [&] {
    handled_on = std::this_thread::get_id();
    invoke("create_manual_device_step");
  });
  if (handled.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    ADD_FAILURE() << "create_manual_device_step held its caller until its device tool answered";
    // The gate must open before this early return. A future from std::async waits for its thread
    // in its destructor, so leaving with the step still held would hang the test that the helper
    // thread is meant to protect.
    h.device->gate.release();
    return;
  }
  // Makes sure the step is really parked inside the device call. Without this the checks below
  // could pass simply because the queue had not started yet, and would prove nothing about
  // waiting.
  ASSERT_TRUE(h.device->gate.wait_until_waiting("create_manual_step"));
  // A snapshot only reads, yet it has to queue behind the step. Answered directly it would report
  // the state before the step, and the stepCount check further down would fail.
  invoke("device_capture_snapshot");
  invoke("pause_device_capture");

  // The main loop goes on: a synchronous command answers within its call, and
  // the device listing, which shares no lock with the session, from its own queue.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(h.call("smart_capture_snapshot").ok);
  EXPECT_EQ(h.call("device_inventory").json, R"({"devices":[],"adbPath":null,"adbError":null})");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  // The gate is still closed, so none of the three session commands may have answered. This also
  // shows that the snapshot and the pause did not overtake the step.
  EXPECT_EQ(log.count(), 0u);

  h.device->gate.release();
  ASSERT_TRUE(log.wait_for_count(3));
  std::vector<std::string> order;
  for (const auto& [command, answer] : log.answers) {
    order.push_back(command);
    EXPECT_TRUE(answer.ok) << command << " " << answer.json;
  }
  // Compares the whole list, so an answer that is missing, extra or out of place fails. Calls and
  // answers must have the same order: step, snapshot, pause.
  EXPECT_EQ(order, (std::vector<std::string>{"create_manual_device_step", "device_capture_snapshot", "pause_device_capture"}));
  // The snapshot was taken after the step, and the pause after both.
  EXPECT_NE(log.answers[1].second.json.find(R"("stepCount":1)"), std::string::npos) << log.answers[1].second.json;
  EXPECT_NE(log.answers[2].second.json.find(R"("status":"paused")"), std::string::npos) << log.answers[2].second.json;
  EXPECT_EQ(log.threads.count(std::this_thread::get_id()), 0u);
  // The helper thread called the step and this thread called the other two. Together with the line
  // above, this shows that no answer was delivered on a thread that invoked one of them.
  EXPECT_EQ(log.threads.count(handled_on), 0u);
  // list_devices comes first although the step was called earlier: the fake logs a held call after
  // its release, and the listing went through meanwhile. The snapshot command leaves no entry
  // here.
  EXPECT_EQ(h.device->log.calls(), (std::vector<std::string>{"list_devices <none>", "create_manual_step", "pause_session"}));
}

// One rejected call. A row's full text is a fixed prefix plus its reason: for set_capture_mode
// with {} it is "invalid args `mode` for command `set_capture_mode`: command set_capture_mode
// missing required key mode". Page code may compare these texts, so rows hold them literally
// instead of building them from the command and key.
struct ArgCase {
  const char* command;
  // An enum argument may be a string or a map with one key whose value is null. That is why
  // {"five":null,"three":null} fails on the map's size and {"five":1} fails with "expected unit".
  const char* payload;  // JSON text; nullptr: a raw bytes payload
  // The top-level argument being read, in the page's spelling, such as sessionId. A fault inside a
  // structure still names the outer key: a target without its connection is reported under
  // `target`, and the reason names the field.
  const char* key;
  // The first problem met decides the text. A target of {"zzz":1} is rejected for the unknown
  // field, not for the missing id. With platform "Android" and connection "lan" only the
  // connection is refused, so a target's platform is free text, unlike the platform argument of
  // select_mirrored_device_target, which must be `ios` or `android`.
  const char* reason;
};

// Every argument-failure text of the dispatcher and the settings commands.
const ArgCase kArgCases[] = {
    {"set_capture_mode", "{}", "mode", "command set_capture_mode missing required key mode"},
    {"set_capture_mode", "[]", "mode", "command set_capture_mode missing required key mode"},
    {"set_capture_mode", "\"mode\"", "mode", "command set_capture_mode missing required key mode"},
    {"set_capture_mode", nullptr, "mode",
     "command set_capture_mode expected a value for key mode but the IPC call used a bytes payload"},
    {"set_capture_mode", R"({"mode":"Video"})", "mode", "unknown variant `Video`, expected `still` or `video`"},
    {"set_capture_mode", R"({"mode":{"film":null}})", "mode", "unknown variant `film`, expected `still` or `video`"},
    {"set_clip_length", R"({"length":"huge"})", "length", "unknown variant `huge`, expected one of `short`, `normal`, `long`"},
    {"set_start_delay", R"({"delay":"Three"})", "delay", "unknown variant `Three`, expected one of `none`, `three`, `five`"},
    {"set_start_delay", R"({"delay":{}})", "delay", "invalid value: map, expected map with a single key"},
    {"set_start_delay", R"({"delay":{"five":null,"three":null}})", "delay",
     "invalid value: map, expected map with a single key"},
    {"set_start_delay", R"({"delay":5})", "delay", "invalid type: integer `5`, expected string or map"},
    {"set_start_delay", R"({"delay":true})", "delay", "invalid type: boolean `true`, expected string or map"},
    {"set_start_delay", R"({"delay":null})", "delay", "invalid type: null, expected string or map"},
    {"set_start_delay", R"({"delay":[]})", "delay", "invalid type: sequence, expected string or map"},
    {"set_start_delay", R"({"delay":2.5})", "delay", "invalid type: floating point `2.5`, expected string or map"},
    {"set_start_delay", R"({"delay":{"five":1}})", "delay", "invalid type: integer `1`, expected unit"},
    {"set_start_delay", R"({"delay":{"five":"x"}})", "delay", "invalid type: string \"x\", expected unit"},
    {"set_capture_audio", R"({"enabled":"yes"})", "enabled", "invalid type: string \"yes\", expected a boolean"},
    {"set_capture_audio", R"({"enabled":null})", "enabled", "invalid type: null, expected a boolean"},
    {"set_capture_audio", R"({})", "enabled", "command set_capture_audio missing required key enabled"},
    {"set_delete_after_upload", R"({"value":1})", "value", "invalid type: integer `1`, expected a boolean"},
    {"set_capture_root", R"({"root":5})", "root", "invalid type: integer `5`, expected a string"},
    {"set_capture_root", R"({"root":{}})", "root", "invalid type: map, expected a string"},
    {"set_capture_root", nullptr, "root",
     "command set_capture_root expected a value for key root but the IPC call used a bytes payload"},
    {"show_countdown_overlay", R"({"seconds":-1})", "seconds", "invalid value: integer `-1`, expected u32"},
    {"show_countdown_overlay", R"({"seconds":2.5})", "seconds", "invalid type: floating point `2.5`, expected u32"},
    {"show_countdown_overlay", R"({"seconds":4294967296})", "seconds",
     "invalid value: integer `4294967296`, expected u32"},
    {"show_countdown_overlay", R"({"seconds":"3"})", "seconds", "invalid type: string \"3\", expected u32"},
    {"show_countdown_overlay", R"({})", "seconds", "command show_countdown_overlay missing required key seconds"},
    {"session_clips", R"({})", "directory", "command session_clips missing required key directory"},
    {"session_clips", R"({"directory":7})", "directory", "invalid type: integer `7`, expected a string"},
    {"reveal_capture", R"({"path":null})", "path", "invalid type: null, expected a string"},
    {"open_studio_url", R"({})", "url", "command open_studio_url missing required key url"},
    {"preserve_recovered_capture", R"({})", "sessionId", "command preserve_recovered_capture missing required key sessionId"},
    {"discard_recovered_capture", R"({"sessionId":false})", "sessionId",
     "invalid type: boolean `false`, expected a string"},
    {"read_capture_manifest", R"({})", "directory", "command read_capture_manifest missing required key directory"},
    {"inspect_video_capture", R"({})", "directory", "command inspect_video_capture missing required key directory"},
    {"device_inventory", R"({"customAdbPath":3})", "customAdbPath", "invalid type: integer `3`, expected a string"},
    {"select_smart_capture_target", R"({"target":"Window"})", "target",
     "unknown variant `Window`, expected `window` or `display`"},
    {"select_smart_capture_target", R"({"target":"screen"})", "target",
     "unknown variant `screen`, expected `window` or `display`"},
    {"select_smart_capture_target", R"({"target":"window","windowId":12})", "windowId",
     "invalid type: integer `12`, expected a string"},
    {"capture_with_picker", R"({"target":"screen"})", "target", "unknown variant `screen`, expected `window` or `display`"},
    {"capture_with_picker", R"({})", "target", "command capture_with_picker missing required key target"},
    {"select_mirrored_device_target", R"({"platform":7})", "platform", "invalid type: integer `7`, expected string or map"},
    {"select_mirrored_device_target", R"({"platform":"iOS"})", "platform",
     "unknown variant `iOS`, expected `ios` or `android`"},
    {"select_device_capture_target", R"({})", "target", "command select_device_capture_target missing required key target"},
    {"select_device_capture_target",
     R"({"target":{"id":"a","name":"b","platform":"android","connection":"usb","available":true}})", "target",
     "unknown field `available`, expected one of `id`, `name`, `platform`, `connection`"},
    {"select_device_capture_target", R"({"target":{"id":"a","name":"b","platform":"android"}})", "target",
     "missing field `connection`"},
    {"select_device_capture_target", R"({"target":{}})", "target", "missing field `id`"},
    {"select_device_capture_target", R"({"target":{"zzz":1}})", "target",
     "unknown field `zzz`, expected one of `id`, `name`, `platform`, `connection`"},
    {"select_device_capture_target", R"({"target":{"id":"a","name":"b","platform":"Android","connection":"lan"}})",
     "target", "unknown variant `lan`, expected one of `simulator`, `emulator`, `usb`, `wireless-lan`"},
    {"select_device_capture_target", R"({"target":["a","b","android"]})", "target",
     "invalid length 3, expected struct DeviceTarget with 4 elements"},
    {"select_device_capture_target", R"({"target":["a","b","android","usb","x"]})", "target",
     "invalid length 5, expected fewer elements in array"},
    {"select_device_capture_target", R"({"target":"emulator-5554"})", "target",
     "invalid type: string \"emulator-5554\", expected struct DeviceTarget"},
    {"select_device_capture_target", R"({"target":{"id":null,"name":"b","platform":"android","connection":"usb"}})",
     "target", "invalid type: null, expected a string"},
    {"select_device_capture_target",
     R"({"target":{"id":"a","name":"b","platform":"android","connection":"usb"},"customAdbPath":[]})", "customAdbPath",
     "invalid type: sequence, expected a string"},
    {"upload_video_capture_to_cloud", R"({"directory":"/x"})", "allowPartial",
     "command upload_video_capture_to_cloud missing required key allowPartial"},
    {"upload_video_capture_to_cloud", R"({"directory":"/x","allowPartial":"no"})", "allowPartial",
     "invalid type: string \"no\", expected a boolean"},
    {"upload_capture_to_cloud", R"({"directory":"/x"})", "commands",
     "command upload_capture_to_cloud missing required key commands"},
    {"upload_capture_to_cloud", R"({"commands":{}})", "directory",
     "command upload_capture_to_cloud missing required key directory"},
};

// Runs the rows against one shared harness, so the checks after the loop cover them together: a
// single row that got through to a manager, a window or the settings file would leave a trace.
TEST(Dispatcher, ArgumentFailureTextsAreExact) {
  Harness h;
  for (const ArgCase& c : kArgCases) {
    // A null payload pointer selects the raw bytes form. The three bytes have no meaning; what
    // matters is that the payload is not JSON, which gives a different text from a missing key.
    page_bridge::Answer a = c.payload ? h.call(c.command, c.payload) : h.call_payload(c.command, page_bridge::Payload(page_bridge::RawBytes{{1, 2, 3}}));
    std::string expected = "invalid args `" + std::string(c.key) + "` for command `" + c.command + "`: " + c.reason;
    // The "<bytes>" label is needed because a null char pointer must not be streamed into the
    // failure message.
    EXPECT_FALSE(a.ok) << c.command << " " << (c.payload ? c.payload : "<bytes>");
    // json_string adds the quotes and escapes, so the answer has to be a bare JSON string.
    // Commands whose own failures are records answer in this form as well when an argument is
    // wrong.
    EXPECT_EQ(a.json, json_string(expected)) << c.command << " " << (c.payload ? c.payload : "<bytes>");
  }
  // Nothing reached a body: no settings file, no manager call, no window.
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  EXPECT_TRUE(h.device->log.calls().empty());
  EXPECT_TRUE(h.smart->log.calls().empty());
  EXPECT_TRUE(h.cloud->log.calls().empty());
  EXPECT_TRUE(h.shell.window_calls().empty());
}

TEST(Dispatcher, PayloadsThatAreNotObjectsStillRunCommandsWithoutArguments) {
  Harness h;
  h.smart->current = sample_snapshot(SessionStatus::Ready);
  page_bridge::Answer a = h.call("start_smart_capture", "[1,2]");
  EXPECT_TRUE(a.ok) << a.json;
  // Even an empty bytes payload is fine for a command that reads no argument, since the payload's
  // form is looked at when a key is read.
  a = h.call_payload("capture_support", page_bridge::Payload(page_bridge::RawBytes{}));
  EXPECT_TRUE(a.ok);
  // A command with arguments finds no member in them and names the key.
  for (std::string payload : {"[1,2]", "\"still\"", "null", "7"}) {
    a = h.call("set_capture_mode", payload);
    // The text "still" is a valid mode, but as the whole payload it is not taken for the argument.
    // It is treated like an array, null or a number: a payload without the key. Comparing whole
    // answers checks ok and the text together.
    EXPECT_EQ(a, (page_bridge::Answer{false, json_string("invalid args `mode` for command `set_capture_mode`: command "
                                                         "set_capture_mode missing required key mode")}))
        << payload;
  }
}

// A rejected value is quoted only up to a short prefix, whatever its size.
TEST(Dispatcher, RejectionsQuoteAShortPrefixOfTheValue) {
  Harness h;
  // The shift gives 16 * 1,048,576 = 16,777,216 characters, far beyond anything a page would send
  // by accident.
  const std::string huge(16u << 20, 'x');
  // The rule for long values: the first 64 characters, then an ellipsis. The ellipsis stands
  // inside the closing quote or backtick, so the texts below stay well formed.
  const std::string shown = std::string(64, 'x') + "…";
  std::string payload = R"({"mode":")" + huge + R"("})";
  page_bridge::Answer a = h.call("set_capture_mode", payload);
  EXPECT_FALSE(a.ok);
  // Bounds the whole answer and not just the quoted part, so a second, unshortened copy of the
  // value elsewhere in the text would fail here.
  EXPECT_LT(a.json.size(), 1000u);
  // Prints at most 300 characters on failure, since a broken limit would otherwise put megabytes
  // into the test log.
  EXPECT_NE(a.json.find("unknown variant `" + shown + "`"), std::string::npos) << a.json.substr(0, 300);
  a = h.call("set_capture_audio", R"({"enabled":")" + huge + R"("})");
  EXPECT_EQ(a, (page_bridge::Answer{false, json_string("invalid args `enabled` for command `set_capture_audio`: "
                                                       "invalid type: string \"" + shown + "\", expected a boolean")}));
  // The command name comes from the page too, so the "not found" text is shortened by the same
  // rule.
  a = h.call(huge, "{}");
  EXPECT_EQ(a, (page_bridge::Answer{false, json_string("Command " + shown + " not found")}));
  // A value of normal size is quoted whole.
  a = h.call("set_capture_audio", R"({"enabled":"yes"})");
  EXPECT_EQ(a, (page_bridge::Answer{false, json_string("invalid args `enabled` for command `set_capture_audio`: "
                                                       "invalid type: string \"yes\", expected a boolean")}));
}

// The accepting side of kArgCases: forms near the edge of what is allowed that must still reach
// the command body.
TEST(Dispatcher, OptionalAndAcceptedArgumentForms) {
  Harness h;
  // The map form {"five":null} means the same as the string "five", and the answer reports the
  // setting in its string form.
  page_bridge::Answer a = h.call("set_start_delay", R"({"delay":{"five":null}})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_NE(a.json.find(R"("startDelay":"five")"), std::string::npos);
  a = h.call("show_countdown_overlay", R"({"seconds":0})");
  EXPECT_TRUE(a.ok) << a.json;
  // 4294967295 is 2^32 - 1, the largest u32; kArgCases rejects 4294967296, one more. With the zero
  // above, both ends of the range are covered.
  a = h.call("show_countdown_overlay", R"({"seconds":4294967295})");
  EXPECT_TRUE(a.ok) << a.json;
  a = h.call("set_capture_root", R"({"root":null})");
  EXPECT_TRUE(a.ok) << a.json;
  // For an optional argument a missing key and an explicit null are both accepted. A value of the
  // wrong type is still an error, as the row with root 5 shows.
  a = h.call("set_capture_root", R"({})");
  EXPECT_TRUE(a.ok) << a.json;
  // Unknown members at the top level are ignored, here "extra". Inside a target an unknown field
  // is rejected, so the two levels must not share one rule.
  a = h.call("device_inventory", R"({"customAdbPath":null,"extra":[1]})");
  EXPECT_TRUE(a.ok) << a.json;
  // The map form of an enum also works in a field of a structure: {"wireless-lan":null} must
  // arrive as DeviceConnection::WirelessLan.
  a = h.call("select_device_capture_target",
             R"({"target":{"id":"emulator-5554","name":"Pixel","platform":"android","connection":{"wireless-lan":null}}})");
  EXPECT_TRUE(a.ok) << a.json;
  // Fatal, because the next line reads through last_target and must not do so when the manager was
  // never called.
  ASSERT_TRUE(h.device->last_target.has_value());
  EXPECT_EQ(h.device->last_target->connection, DeviceConnection::WirelessLan);
  // The dereferenced value is itself an optional. Empty means that the manager was called without
  // a custom path, which is how a missing customAdbPath must arrive.
  EXPECT_EQ(*h.device->last_adb_path, std::nullopt);
}

}  // namespace
}  // namespace larkpin::testing
