/*
 * Runs the two video commands on top of the plan and the upload run. An upload passes its gates in
 * order: the plan, at least one usable clip, consent to any warning, a stored credential, and only
 * then the network. The connection's import target is copied for the run and cleared after a
 * success, so a failed run can be repeated with the same target.
 */
#include "cloud/video/video_command.h"

#include "cloud/stored_credential.h"

namespace larkpin::cloud::video {

namespace {

constexpr const char* kNoPlayableClip = "재생 가능한 영상 클립이 없습니다. 원본은 보관됩니다.";
constexpr const char* kNeedsConsent =
    "누락되거나 손상된 클립이 있습니다. 정상 클립만 업로드할지 먼저 확인해 주세요. 원본은 보관됩니다.";
constexpr const char* kNotConnected = "Larkpin 계정을 먼저 연결해 주세요.";

}  // namespace

commands::CloudResult<commands::JsonText> VideoUploadService::upload(ConnectionState& connection,
                                                                     const std::string& directory,
                                                                     PartialUpload partial,
                                                                     const std::function<void()>& forget_credential) {
  const CloudServices& services = connection.services();
  auto plan = plan_video_upload(*services.files, directory);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Comes before the consent check, since consent cannot help when nothing can be uploaded.
  if (plan->clips.empty()) return std::unexpected(cloud_error(codes::kInvalidVideoCapture, kNoPlayableClip, false));
  // One warning is enough to ask, even one about a clip that is uploaded, such as the last use of
  // a repeated file name.
  if (!plan->warnings.empty() && partial == PartialUpload::Refused) {
    return std::unexpected(cloud_error(codes::kPartialVideoCapture, kNeedsConsent, false));
  }
  // Whatever the store says, the user's way out is the same: connect again.
  auto credential = read_stored_credential(*services.credentials);
  if (!credential) return std::unexpected(cloud_error(codes::kLoginRequired, kNotConnected, false));

  // Only a complete pair is a target; the fields stay until a success.
  std::optional<ImportTarget> target = connection.with_record([](ConnectionRecord& r) -> std::optional<ImportTarget> {
    if (!r.target_project_id || !r.expected_revision) return std::nullopt;
    return ImportTarget{*r.target_project_id, *r.expected_revision};
  });

  VideoUploadServices run_services{services.http, services.files, &clock_};
  auto result = upload_video_capture(run_services, std::move(*plan), std::move(*credential), std::move(target));
  if (!result) {
    // A refusal during the run drops the credential; a failed read of the store above returns the
    // same code without this call.
    if (result.error().code == codes::kLoginRequired) forget_credential();
    return std::unexpected(std::move(result.error()));
  }
  connection.clear_import_target();
  return commands::JsonText{upload_result_json(*result)};
}

commands::CloudResult<commands::JsonText> VideoUploadService::inspect(ConnectionState& connection,
                                                                      const std::string& directory) {
  auto inspection = inspect_video_capture_folder(*connection.services().files, directory);
  if (!inspection) return std::unexpected(std::move(inspection.error()));
  return commands::JsonText{std::move(*inspection)};
}

}  // namespace larkpin::cloud::video
