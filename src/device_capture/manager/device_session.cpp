/*
 * Turns device frames, status changes and manual steps into session records, and builds the
 * snapshot that the manager hands out. A frame is stored and journaled before it enters the
 * session in memory, while a status is set in memory before it is journaled, so a failure leaves
 * the two in different states. A manual step is only built here; the caller journals it and adds
 * it to the session. Nothing here locks, so the caller must keep other threads away from the
 * session.
 */
#include "device_capture/manager/device_session.h"

#include "base/utf8_lossy.h"
#include "capture_backend/png_encoder.h"
#include "capture_folder/capture_folder_writer.h"
#include "capture_records/journal.h"
#include "capture_records/session_manifest.h"

namespace larkpin::device_capture {

namespace {

// Pads to at least four digits: 7 becomes "step-native-0007", while 12345 keeps all its digits.
// The size check also keeps the unsigned subtraction from wrapping for longer numbers.
std::string step_id(std::size_t position) {
  std::string digits = std::to_string(position);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "step-native-" + digits;
}

// The normalized pair is fixed at 0.5, so x and y must be the canvas centre, as manual_device_step
// passes them.
json::Value pointer_value(double x, double y) {
  json::Value pointer = json::Value::empty_object();
  pointer.insert_sorted("normalizedX", json::Value::f64(0.5));
  pointer.insert_sorted("normalizedY", json::Value::f64(0.5));
  pointer.insert_sorted("x", json::Value::f64(x));
  pointer.insert_sorted("y", json::Value::f64(y));
  return pointer;
}

// The id is that of the step itself, so eventId and the step id are the same text.
json::Value manual_interaction_context(const std::string& id, double x, double y) {
  json::Value context = json::Value::empty_object();
  context.insert_sorted("eventId", json::Value(id));
  context.insert_sorted("eventType", json::Value("manual"));
  context.insert_sorted("occurredAtMs",
                        json::Value::unsigned_integer(unix_time_ms(std::chrono::system_clock::now())));
  context.insert_sorted("pointer", pointer_value(x, y));
  json::Value surroundings = json::Value::empty_object();
  // A manual step observes no text, yet each list is present, as an empty array rather than a
  // missing key.
  for (const char* key :
       {"addedText", "afterText", "ancestorLabels", "beforeText", "changedText", "nearbyText", "removedText"}) {
    surroundings.insert_sorted(key, json::Value::empty_array());
  }
  context.insert_sorted("surroundings", std::move(surroundings));
  json::Value target = json::Value::empty_object();
  target.insert_sorted("label", json::Value(kManualSceneLabel));
  context.insert_sorted("target", std::move(target));
  context.insert_sorted("version", json::Value::unsigned_integer(1));
  return context;
}

}  // namespace

CaptureCommandError capture_error_from_device(const DeviceError& error) {
  if (error.kind == DeviceErrorKind::Unavailable)
    return {capture_records::CaptureErrorCode::TargetClosed, error.message(), capture_records::Recovery::ChooseAgain};
  return {capture_records::CaptureErrorCode::CaptureFailed, error.message(), capture_records::Recovery::Retry};
}

// last_step_type and last_asset_path are set only when there is something to name. Right after
// selection there is one asset and no step, so the path is filled and the step type keeps its
// default.
SessionSnapshot device_session_snapshot(const DeviceSession& session) {
  SessionSnapshot snapshot;
  snapshot.session_id = session.session_id;
  snapshot.status = session.status;
  snapshot.target_kind = capture_records::TargetKind::Emulator;
  snapshot.canvas = {session.canvas.width, session.canvas.height};
  snapshot.asset_count = session.assets.size();
  snapshot.step_count = session.steps.size();
  if (!session.steps.empty()) snapshot.last_step_type = session.steps.back().step_type;
  snapshot.automatic_steps = false;
  snapshot.accessibility_granted = false;
  snapshot.directory = path_text(session.directory.path);
  if (!session.assets.empty()) snapshot.last_asset_path = path_text((session.directory / session.assets.back().file_path).whole());
  return snapshot;
}

// Every failure returns before the asset is added, so assets.size() is unchanged and the next
// attempt uses the same id and file name.
CaptureResult<void> commit_device_frame(DeviceSession& session, platform::FileSystem& files,
                                        capture_folder::MonotonicClock& clock, const DeviceFrame& frame) {
  auto fitted = fit_device_frame(frame, session.canvas.width, session.canvas.height);
  if (!fitted) return std::unexpected(capture_error_from_device(fitted.error()));

  capture_records::NativeAsset asset;
  const std::size_t position = session.assets.size();
  asset.id = capture_records::asset_id(position);
  // The sequence counts from one and the position from zero: the first asset has position 0 and
  // sequence 1.
  asset.sequence = position + 1;
  asset.file_name = asset.id + ".png";
  asset.file_path = "assets/" + asset.file_name;
  asset.mime_type = "image/png";
  // The asset carries the canvas size whatever the device sent; the size of the original frame is
  // kept in source_pixel_size.
  asset.width = session.canvas.width;
  asset.height = session.canvas.height;
  asset.producer = session.target.platform == capture_records::DevicePlatform::Ios
                       ? capture_records::NativeProducer::IosSimctl
                       : capture_records::NativeProducer::AndroidAdb;
  auto& capture = asset.capture;
  capture.target_kind = capture_records::TargetKind::Emulator;
  // Points and pixels are one unit here, hence the scale of 1.0 below: a 1080 by 2400 frame gets
  // bounds of 1080 by 2400 and the same pixel size.
  capture.source_bounds_points = {0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
  capture.source_pixel_size = {frame.width, frame.height};
  capture.point_to_pixel_scale = 1.0;
  capture.transform = {session.canvas.width, session.canvas.height, fitted->scale, fitted->offset_x, fitted->offset_y};
  capture.rotation_degrees = frame.rotation_degrees;

  const platform::PathBeneath png_file{session.directory, asset.file_path};
  const FittedDeviceFrame& canvas = *fitted;
  // The callback may only fail with text, so encoder and sink errors are both passed on as their
  // message.
  auto written = capture_folder::write_png_atomically(files, png_file, [&canvas](json::Sink& sink) -> std::expected<void, std::string> {
    auto png = capture_backend::encode_png_rgba(canvas.pixels, canvas.width, canvas.height);
    if (!png) return std::unexpected(std::move(png.error()));
    auto r = sink.write_all(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (!r) return std::unexpected(r.error().message);
    return {};
  });
  if (!written) return std::unexpected(std::move(written.error()));
  // Hashes the stored file rather than the buffer in memory, so it has to follow the write.
  auto sha256 = capture_folder::sha256_file_hex(files, png_file);
  if (!sha256) return std::unexpected(std::move(sha256.error()));
  asset.sha256 = std::move(*sha256);
  auto captured_at = capture_folder::utc_now_timestamp();
  if (!captured_at) return std::unexpected(std::move(captured_at.error()));
  asset.captured_at = std::move(*captured_at);

  // The record goes out before the asset joins the session, so memory never holds an asset that
  // the journal lacks.
  if (auto r = capture_folder::append_journal_record(
          files, session.journal_path, capture_records::JournalRecord{capture_records::AssetCommitted{asset, 0}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  session.assets.push_back(std::move(asset));
  // Read after the file and the journal are written, so the spacing in create_manual_step runs
  // from the end of a commit, not from the screenshot.
  session.last_asset_at = clock.now();
  return {};
}

// After a failed append, status and journaled_status differ. If finalizing a recording fails here,
// status is Finalizing while journaled_status is still Recording, and finalize_session uses that
// difference to append the missing record.
CaptureResult<void> change_device_status(DeviceSession& session, platform::FileSystem& files, SessionStatus status) {
  session.status = status;
  if (auto r = capture_folder::append_journal_record(files, session.journal_path,
                                                    capture_records::JournalRecord{capture_records::StateChanged{status}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  session.journaled_status = status;
  return {};
}

// Must run before the step is added to session.steps, whose size gives both id and index: with two
// steps stored, the new one has index 2 and id "step-native-0002". The session itself is not
// changed.
capture_records::NativeStep manual_device_step(const DeviceSession& session, std::string before_asset_id,
                                               std::string after_asset_id) {
  capture_records::NativeStep step;
  const std::size_t position = session.steps.size();
  step.id = step_id(position);
  step.index = static_cast<std::uint32_t>(position);
  step.step_type = capture_records::NativeStepType::Manual;
  step.before_asset_id = std::move(before_asset_id);
  step.after_asset_id = std::move(after_asset_id);
  // No touch took place, so the centre stands in for one: a 1080 by 2400 canvas gives 540 and
  // 1200, and an odd width of 1081 gives 540.5.
  const double x = session.canvas.width * 0.5;
  const double y = session.canvas.height * 0.5;
  auto& trigger = step.trigger;
  trigger.occurred_at_ms = unix_time_ms(std::chrono::system_clock::now());
  trigger.x = x;
  trigger.y = y;
  trigger.normalized_x = 0.5;
  trigger.normalized_y = 0.5;
  trigger.label = kManualStepLabel;
  trigger.interaction_context = manual_interaction_context(step.id, x, y);
  return step;
}

std::uint64_t unix_time_ms(std::chrono::system_clock::time_point instant) {
  const auto since = instant.time_since_epoch();
  // Checked before the cast, which would turn a negative count into a huge unsigned number. Later
  // instants are cut to whole milliseconds, so 1999 microseconds give 1.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

capture_records::NativeCaptureManifestV1 device_manifest(const DeviceSession& session) {
  return capture_records::session_manifest(session);
}

}  // namespace larkpin::device_capture
