// The eight constant and refusal commands answer exactly.

#include "commands/refusing_capture.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// The answer is compared as one text, so the order of the keys and the version being a string both
// count. No display server is registered here, which leaves supported true.
TEST(Capability, CaptureSupportIsTheWindowsRecord) {
  Harness h;
  page_bridge::Answer a = h.call("capture_support");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json,
            R"({"platform":"windows","supported":true,"minimumSystemVersion":"10","screenRecordingGranted":true,)"
            R"("inputMonitoringGranted":true,"accessibilityGranted":true,"targets":["window","display"],)"
            R"("videoCaptureSupported":true})");
}

// The answers differ in type: two are the JSON value true, while the screen recording request
// answers a JSON string, so its quotes are part of the expected text.
TEST(Capability, PermissionRequestsAnswerFixedValues) {
  Harness h;
  EXPECT_EQ(h.call("request_accessibility_permission"), (page_bridge::Answer{true, "true"}));
  EXPECT_EQ(h.call("request_screen_recording_permission"), (page_bridge::Answer{true, "\"unsupported\""}));
  EXPECT_EQ(h.call("request_input_monitoring_permission"), (page_bridge::Answer{true, "true"}));
}

TEST(Capability, MacOsOnlyCommandsRejectIdentically) {
  Harness h;
  const std::string expected =
      R"({"code":"unsupported_platform","message":"이 기능은 현재 macOS에서만 지원합니다.","recovery":"none"})";
  // All four names must give the same bytes. The name is streamed into the failure message because
  // the loop would otherwise not tell which one differed.
  for (const char* name : {"open_accessibility_settings", "open_screen_recording_settings",
                           "open_input_monitoring_settings", "prepare_input_monitoring_setup"}) {
    EXPECT_EQ(h.call(name), (page_bridge::Answer{false, expected})) << name;
  }
  // A refused command must not notify the page either.
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(Capability, CaptureWithPickerRefusesOnThisPlatform) {
  Harness h;
  // The picker has its own refusal, which names macOS 14.2, so it cannot share the expected text
  // of the test above.
  page_bridge::Answer a = h.call("capture_with_picker", R"({"target":"display"})");
  EXPECT_EQ(a, (page_bridge::Answer{false, R"({"code":"unsupported_platform","message":"이 기능은 현재 macOS 14.2 이상에서만 지원합니다.","recovery":"none"})"}));
}

// The display server as the desktop capture found it out once asked.
struct FixedDisplayServer final : DisplayServerCapture {
  // An empty optional stands for a server that allows capture, and an error for one that forbids
  // it with that reason.
  explicit FixedDisplayServer(std::optional<CaptureApiError> refusal) : refusal_(std::move(refusal)) {}
  std::optional<CaptureApiError> refusal() override { return refusal_; }
  std::optional<CaptureApiError> refusal_;
};

// A display server that forbids capture (XWayland) turns only `supported`
// and gives the picker its refusal; an argument error still comes first.
TEST(Capability, AnUncapturableDisplayServerIsUnsupportedAndRefusesThePicker) {
  Harness h;
  // Registered under the interface type, because states are looked up by the type given to manage.
  // The harness registers no DisplayServerCapture itself, so tests that need one add it before
  // their first call.
  h.app->states().manage<DisplayServerCapture>(std::make_shared<FixedDisplayServer>(wayland_session_error()));
  // Apart from supported, the record matches the one in the first test: permissions, targets and
  // video support stay as they were.
  EXPECT_EQ(h.call("capture_support"),
            (page_bridge::Answer{true, R"({"platform":"windows","supported":false,"minimumSystemVersion":"10",)"
                                       R"("screenRecordingGranted":true,"inputMonitoringGranted":true,)"
                                       R"("accessibilityGranted":true,"targets":["window","display"],)"
                                       R"("videoCaptureSupported":true})"}));
  const page_bridge::Answer refused{
      false, R"({"code":"unsupported_platform","message":"이 빌드는 X11 세션에서만 캡처를 지원합니다. )"
             R"(Wayland 세션에서는 화면과 입력을 읽을 수 없습니다.","recovery":"none"})"};
  EXPECT_EQ(h.call("capture_with_picker", R"({"target":"display"})"), refused);
  EXPECT_EQ(h.call("capture_with_picker", R"({"target":"window"})"), refused);
  // "screen" is not a known target. Argument errors are bare JSON strings, so an answer that does
  // not begin with a brace shows that decoding failed before the display server's refusal was
  // used.
  EXPECT_FALSE(h.call("capture_with_picker", R"({"target":"screen"})").json.starts_with("{"));
}

// One that lets the capture read the screen changes neither answer.
TEST(Capability, ACapturableDisplayServerLeavesBothAnswers) {
  // The baseline, with no display server registered. Comparing the two harnesses keeps this test
  // valid when the texts themselves change.
  Harness bare;
  Harness h;
  h.app->states().manage<DisplayServerCapture>(std::make_shared<FixedDisplayServer>(std::nullopt));
  for (auto [command, payload] : {std::pair{"capture_support", "{}"}, {"capture_with_picker", R"({"target":"window"})"}}) {
    EXPECT_EQ(h.call(command, payload), bare.call(command, payload)) << command;
  }
}

// These forms reach the page, so null and false values must be written out and not dropped. The
// default InputMonitoringSetup covers this: its unset path appears as null, and SettingsError has
// no retryable key at all.
TEST(Capability, RecordFormsKeepEveryKey) {
  EXPECT_EQ(compact_json(CloudError{"local_io_failed", "x", false}),
            R"({"code":"local_io_failed","message":"x","retryable":false})");
  EXPECT_EQ(compact_json(SettingsError{"capture_running", "y"}), R"({"code":"capture_running","message":"y"})");
  EXPECT_EQ(compact_json(InputMonitoringSetup{}), R"({"appBundlePath":null,"bundleAvailable":false,"requestGranted":false})");
}

}  // namespace
}  // namespace larkpin::testing
