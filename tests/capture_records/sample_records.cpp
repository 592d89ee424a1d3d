/*
 * Builds fixed capture records whose values agree with one another, for tests that write, edit and
 * read them. sample_manifest combines two assets and one step, and sample_snapshot describes a
 * failed session with the same counts. The tests search for literal pieces of the resulting text,
 * such as the step's time of 1250, so changing a value here can break them.
 */
#include "sample_records.h"

namespace larkpin::capture_records::testing {

NativeAsset sample_asset(std::uint64_t images_before) {
  NativeAsset asset;
  asset.id = asset_id(images_before);
  // The sequence starts at 1 while images_before starts at 0, so sample_asset(1) has sequence 2.
  asset.sequence = images_before + 1;
  asset.file_path = "assets/" + asset.id + ".png";
  asset.file_name = asset.id + ".png";
  asset.mime_type = "image/png";
  asset.width = 1920;
  asset.height = 804;
  // 63 letters and one hex digit give the 64 characters of a SHA-256. The digit follows
  // images_before and repeats after 16 assets.
  asset.sha256 = std::string(63, 'a') + "0123456789abcdef"[images_before % 16];
  asset.captured_at = "2026-12-15T19:21:07.25Z";
  asset.producer = NativeProducer::WindowsGdi;
  asset.capture.target_kind = TargetKind::Window;
  asset.capture.source_bounds_points = {-8.0, 0.0, 3440.0, 1440.0};
  asset.capture.source_pixel_size = {3440, 1440};
  asset.capture.point_to_pixel_scale = 1.0;
  // The scale is about 0.558, and 1440 times that is 803.7, which rounds to the height of 804.
  asset.capture.transform = {1920, 804, 1920.0 / 3440.0, 0.0, 0.0};
  asset.capture.rotation_degrees = 0;
  return asset;
}

NativeStep sample_step() {
  NativeStep step;
  step.id = "step-0000";
  step.index = 0;
  step.step_type = NativeStepType::Click;
  step.before_asset_id = "asset-native-0000";
  step.after_asset_id = "asset-native-0001";
  step.trigger.occurred_at_ms = 1250;
  step.trigger.x = 960.5;
  step.trigger.y = 402.0;
  step.trigger.normalized_x = 960.5 / 1920.0;
  step.trigger.normalized_y = 0.5;
  step.trigger.label = "Click";
  step.trigger.selector = "#save";
  step.trigger.accessible_name = "저장 \"Save\"";
  json::Value pointer = json::Value::empty_object();
  pointer.insert_sorted("normalizedY", json::Value::f64(0.5));
  // This is 960.5 / 1920, the same as normalized_x above.
  pointer.insert_sorted("normalizedX", json::Value::f64(0.5002604166666667));
  json::Value context = json::Value::empty_object();
  context.insert_sorted("version", json::Value::unsigned_integer(1));
  context.insert_sorted("pointer", pointer);
  context.insert_sorted("eventType", json::Value("click"));
  step.trigger.interaction_context = context;
  step.trigger.role = "push button";
  // The click lies at the centre: 940 + 41 / 2 is 960.5 and 390 + 24 / 2 is 402.
  step.trigger.rect = NativeRect{940.0, 390.0, 41.0, 24.0};
  step.trigger.url = std::nullopt;
  return step;
}

NativeCaptureManifestV1 sample_manifest() {
  NativeCaptureManifestV1 m;
  m.session_id = "0b1f6c2e-4d5a-4c3b-9e8f-1a2b3c4d5e6f";
  m.project_id = "project-" + m.session_id;
  m.title = "Larkpin Desktop Capture";
  m.created_at = "2026-12-15T19:21:05Z";
  m.source = NativeSource::desktop(Platform::Windows, TargetKind::Window);
  m.canvas = {1920, 804, 30};
  m.assets = {sample_asset(0), sample_asset(1)};
  m.steps = {sample_step()};
  return m;
}

SessionSnapshot sample_snapshot() {
  SessionSnapshot s;
  s.session_id = "0b1f6c2e-4d5a-4c3b-9e8f-1a2b3c4d5e6f";
  s.status = SessionStatus::Failed;
  s.target_kind = TargetKind::Window;
  s.canvas = {1920, 804};
  s.asset_count = 2;
  s.step_count = 1;
  s.last_step_type = NativeStepType::Click;
  s.automatic_steps = true;
  s.accessibility_granted = true;
  s.directory = "C:\\captures\\0b1f6c2e";
  s.last_asset_path = "C:\\captures\\0b1f6c2e\\assets\\asset-native-0001.png";
  s.last_error =
      CaptureCommandError{CaptureErrorCode::TargetClosed, "selected target is closed", Recovery::ChooseAgain};
  return s;
}

}  // namespace larkpin::capture_records::testing
