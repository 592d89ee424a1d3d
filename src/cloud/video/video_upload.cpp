/*
 * Uploads a planned capture in steps that a later run can resume. The run binds itself to a
 * project and fingerprint through the outbox, then settles the project's revision and the
 * recording's id, storing each so that a repeat skips what is done. While the service reports
 * "uploading", the clips go up as numbered segments, in chunks per track, and the recording is
 * completed. The run then polls for "completed", checks that the project holds the reported assets
 * and scenes, and writes the result file. The steps share the members of Run, so their order in
 * go() matters.
 */
#include "platform/file_io/sha256.h"
#include "cloud/video/video_upload.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "cloud/video/file_digest.h"
#include "cloud/video/reply_rules.h"
#include "cloud/video/video_request.h"
#include "cloud/video/video_state_files.h"
#include "cloud/video/video_upload_bodies.h"
#include "json/writer.h"

namespace larkpin::cloud::video {

namespace {

constexpr const char* kBadTargetId = "대상 프로젝트 ID가 올바르지 않습니다.";
constexpr const char* kCaptureChanged =
    "업로드를 시작한 뒤 녹화 파일 또는 대상 프로젝트가 변경되었습니다. 원본은 보관됩니다.";
constexpr const char* kBadStoredRecordingId = "저장된 업로드 녹화 ID가 올바르지 않습니다.";
constexpr const char* kProjectDiffers = "기존 프로젝트와 영상 녹화의 화면 크기 또는 출처가 다릅니다.";
constexpr const char* kBadServiceRecordingId = "서버 녹화 ID가 올바르지 않습니다.";
constexpr const char* kClipChanged = "업로드 중 영상 파일이 변경되었습니다. 원본은 보관됩니다.";
constexpr const char* kNoSceneList = "서버 장면 목록이 없습니다.";
constexpr const char* kRecordingError = "서버 처리 오류";
constexpr const char* kSegmentError = "클립 처리 오류";
constexpr const char* kStillProcessing =
    "서버에서 영상을 처리 중입니다. 잠시 후 다시 업로드를 누르면 이어서 확인합니다. 원본은 보관됩니다.";
constexpr const char* kNoAssetList = "완료 응답에 영상 목록이 없습니다.";
constexpr const char* kNoStepList = "완료 응답에 장면 목록이 없습니다.";
constexpr const char* kCountsDiffer = "서버에 반영된 영상/장면 수가 일치하지 않습니다. 원본은 보관됩니다.";
constexpr const char* kAssetNotFound = "프로젝트에서 업로드한 영상을 확인하지 못했습니다.";
constexpr const char* kSceneNotFound = "프로젝트에서 업로드한 영상 장면을 확인하지 못했습니다.";

CloudError invalid(std::string message) { return cloud_error(codes::kInvalidVideoCapture, std::move(message), false); }

std::string processing_failure(const json::Value& error, const char* fallback) {
  const json::Value* message = error.find("message");
  return "영상 처리 실패: " + (message && message->is_string() ? message->as_string() : std::string(fallback)) +
         ". 원본은 보관됩니다.";
}

// A member set to null counts as absent, so "error": null in an answer is no failure.
bool present_and_not_null(const json::Value* member) { return member && !member->is_null(); }

bool is_text(const json::Value* member, std::string_view text) {
  return member && member->is_string() && member->as_string() == text;
}

// The reference points into the object, or at one shared null that outlives the call, so it is
// valid as long as the object is.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  static const json::Value null_value;
  const json::Value* member = object.find(key);
  return member ? *member : null_value;
}

// Exactly length bytes, or the failure; a file that ends early fails too.
std::expected<void, IoError> read_exactly(platform::ReadableFile& file, std::span<char> buffer) {
  std::size_t done = 0;
  // A read may return fewer bytes than asked for: a buffer of 8 may be filled by reads of 5 and 3.
  while (done < buffer.size()) {
    auto n = file.read(buffer.subspan(done));
    if (!n) {
      if (n.error().os_code == EINTR) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) return std::unexpected(IoError::from_text("failed to fill whole buffer"));
    done += *n;
  }
  return {};
}

// A steady clock does not jump when the system time is set, so the processing window keeps its
// length. This sleep reports no failure; the error in its type serves clocks whose pause can fail.
class SteadyPollClock final : public PollClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::expected<void, std::string> sleep_for(std::chrono::milliseconds pause) override {
    std::this_thread::sleep_for(pause);
    return {};
  }
};

// One run of one upload. The plan, credential and target are owned, while the services are only
// referenced and must outlive the run. The client, the recording values and the outbox's ids are
// usable only after their step in go() has filled them.
class Run {
 public:
  Run(const VideoUploadServices& services, VideoUploadPlan plan, StoredCredential credential,
      std::optional<ImportTarget> target)
      : services_(services),
        files_(*services.files),
        plan_(std::move(plan)),
        credential_(std::move(credential)),
        target_(std::move(target)) {}

  std::expected<CloudUploadResult, CloudError> go() {
    // Comes first, so a capture that changed since an earlier run is refused before any request.
    if (auto r = take_up_outbox(); !r) return std::unexpected(std::move(r.error()));
    client_ = services_.http->make_client(platform::HttpClientSettings{kVideoRequestTimeoutS});
    if (!client_) {
      return std::unexpected(from_network_error({platform::HttpFailure::Stage::Build, "could not build the HTTP client"}));
    }
    values_ = recording_values(plan_);
    if (auto r = settle_project(); !r) return std::unexpected(std::move(r.error()));
    auto recording = settle_recording();
    if (!recording) return std::unexpected(std::move(recording.error()));
    json::Value answer = std::move(*recording);
    // A recording that an earlier run brought past "uploading" skips the segments and goes
    // straight to polling.
    if (auto status = require_reply_string(answer, "status"); !status) {
      return std::unexpected(std::move(status.error()));
    } else if (*status == "uploading") {
      for (std::size_t i = 0; i < plan_.clips.size(); ++i) {
        if (auto r = upload_segment(i); !r) return std::unexpected(std::move(r.error()));
      }
      // Sent only after each segment has succeeded. Its answer replaces the earlier one, and poll
      // examines it before asking the service again.
      auto completed = send(json_request("POST", recording_url() + "/complete",
                                         recording_completion_body(outbox_.expected_revision, plan_.clips.size())));
      if (!completed) return std::unexpected(std::move(completed.error()));
      answer = std::move(*completed);
    }
    auto finished = poll(std::move(answer));
    if (!finished) return std::unexpected(std::move(finished.error()));
    return verify_and_finish(*finished);
  }

 private:
  std::string project_url() const { return credential_.api_base_url + "/api/projects/" + project_id_; }
  // Dereferences the recording id, so it may be called only once settle_recording has made sure of
  // it.
  std::string recording_url() const { return project_url() + "/desktop-recordings/" + *outbox_.recording_id; }

  platform::HttpRequest request(std::string method, std::string url) const {
    platform::HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.bearer_token = credential_.api_token;
    return r;
  }
  platform::HttpRequest json_request(std::string method, std::string url, const json::Value& body) const {
    platform::HttpRequest r = request(std::move(method), std::move(url));
    r.body = platform::HttpBytesBody{"application/json", json::to_compact_string(body)};
    return r;
  }
  std::expected<json::Value, CloudError> send(const platform::HttpRequest& r) { return send_video_request(*client_, r); }

  std::expected<void, CloudError> write_outbox() {
    return write_video_outbox(files_, plan_.folder, outbox_);
  }

  // Binds the run to a project and a capture. With a target, its project must equal the one in a
  // stored outbox. Without a target, the stored project wins over the manifest's: after a run
  // linked to p1, a repeat without a target goes on with p1. A stored fingerprint that differs
  // from the plan's ends the run, since segments already sent might not match the files now
  // present.
  std::expected<void, CloudError> take_up_outbox() {
    project_id_ = target_ ? target_->project_id : plan_.manifest.project_id;
    if (!is_valid_recording_id(project_id_)) return std::unexpected(invalid(kBadTargetId));
    auto stored = read_video_outbox(files_, plan_.folder);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // A first run starts without a recording id and a revision; both stay null in the file until
    // their step is done.
    outbox_ = stored->value_or(VideoOutbox{project_id_, plan_.fingerprint, std::nullopt, std::nullopt});
    if (!target_) project_id_ = outbox_.project_id;
    // The id is checked again because it may now come from the file, and it goes into request
    // paths.
    if (!is_valid_recording_id(project_id_) || outbox_.project_id != project_id_ ||
        outbox_.fingerprint != plan_.fingerprint) {
      return std::unexpected(invalid(kCaptureChanged));
    }
    if (outbox_.recording_id && !is_valid_recording_id(*outbox_.recording_id)) {
      return std::unexpected(invalid(kBadStoredRecordingId));
    }
    // Written before the first request, so the binding is on disk before the run creates anything
    // on the service.
    return write_outbox();
  }

  // Settles the revision that the completion request later names. A revision stored by an earlier
  // run ends this step at once, so the project is neither compared nor created again.
  std::expected<void, CloudError> settle_project() {
    if (outbox_.expected_revision) return {};
    // Bypasses send(), which turns a status outside 200 to 299 into an error, because a 404 here
    // means that the project has to be created.
    auto read = client_->send(request("GET", project_url()));
    if (!read) return std::unexpected(from_network_error(std::move(read.error())));
    std::uint64_t revision = 0;
    // With an import target the creation call is made whatever status the read gave; without one,
    // only after a 404.
    if (read->status == 404 || target_) {
      auto created = create_cloud_project(*client_, credential_, project_payload(plan_, values_), target_);
      if (!created) return std::unexpected(std::move(created.error()));
      revision = *created;
    } else if (read->status >= 200 && read->status <= 299) {
      auto read_revision = read_project_revision(*read);
      if (!read_revision) return std::unexpected(std::move(read_revision.error()));
      revision = *read_revision;
      auto project = json::parse_value(read->body);
      if (!project) {
        return std::unexpected(from_network_error(
            {platform::HttpFailure::Stage::Transport, "error decoding response body: " + project.error().to_string()}));
      }
      // An existing project is accepted only if its source and viewport equal this recording's; an
      // absent member compares like null.
      if (member_or_null(*project, "source") != values_.source ||
          member_or_null(*project, "viewport") != values_.viewport) {
        return std::unexpected(invalid(kProjectDiffers));
      }
    } else {
      return std::unexpected(error_from_response(*read, codes::kVideoProjectFailed));
    }
    outbox_.expected_revision = revision;
    return write_outbox();
  }

  // The answer of the recording read.
  std::expected<json::Value, CloudError> settle_recording() {
    if (!outbox_.recording_id) {
      auto created = send(json_request("POST", project_url() + "/desktop-recordings", recording_body(plan_, values_)));
      if (!created) return std::unexpected(std::move(created.error()));
      auto id = require_reply_string(*created, "recordingId");
      if (!id) return std::unexpected(std::move(id.error()));
      if (!is_valid_recording_id(*id)) return std::unexpected(invalid(kBadServiceRecordingId));
      outbox_.recording_id = std::string(*id);
      // Stored before any segment is sent, so a repeated run finds this recording instead of
      // creating another.
      if (auto r = write_outbox(); !r) return std::unexpected(std::move(r.error()));
    }
    // Read even right after the creation, so go() judges the same kind of answer in new and
    // resumed runs.
    return send(request("GET", recording_url()));
  }

  // Registers the clip with a PUT and lets the answer decide: on a status other than "uploading"
  // no data is sent, which lets a resumed run pass over clips the service already has.
  std::expected<void, CloudError> upload_segment(std::size_t i) {
    const PlannedClip& clip = plan_.clips[i];
    const std::string segment_url = recording_url() + "/segments/" + std::to_string(i);
    auto segment = send(json_request("PUT", segment_url, segment_body(plan_, values_, i)));
    if (!segment) return std::unexpected(std::move(segment.error()));
    auto status = require_reply_string(*segment, "status");
    if (!status) return std::unexpected(std::move(status.error()));
    if (*status != "uploading") return {};

    // Hashed again because time has passed since the plan, and the plan's digest must still
    // describe the bytes about to be sent.
    auto digest = hash_file_sha256(files_, clip.file.path);
    if (!digest) return std::unexpected(std::move(digest.error()));
    if (*digest != clip.file.sha256) return std::unexpected(invalid(kClipChanged));

    std::vector<TrackChunks> tracks;
    // Each role sends the same whole file, so a clip with audio goes up twice, and the completion
    // lists a chunk count for each role.
    std::vector<const char*> roles{kScreenRole};
    if (clip.file.summary.has_audio()) roles.push_back(kSystemAudioRole);
    for (const char* role : roles) {
      auto chunks = upload_track(clip, segment_url, role);
      if (!chunks) return std::unexpected(std::move(chunks.error()));
      tracks.push_back(TrackChunks{role, *chunks});
    }
    auto completed = send(json_request("POST", segment_url + "/complete", segment_completion_body(tracks)));
    if (!completed) return std::unexpected(std::move(completed.error()));
    return {};
  }

  // The number of chunks sent. One buffer of at most a chunk serves every
  // chunk of the track, so memory stays bounded whatever the clip's size.
  std::expected<std::uint64_t, CloudError> upload_track(const PlannedClip& clip, const std::string& segment_url,
                                                        const char* role) {
    auto file = files_.open_for_reading_beneath(clip.file.path.folder, clip.file.path.relative,
                                                platform::LinkPolicy::Refuse);
    if (!file) return std::unexpected(from_io_error(std::move(file.error())));
    // The length comes from the plan, not from the file now open: a file that has become shorter
    // fails in read_exactly, and bytes added at its end are not sent.
    std::uint64_t remaining = clip.file.size_bytes;
    std::uint64_t n = 0;
    // Sized once for the largest chunk of this track; remaining only shrinks, so each span below
    // fits.
    chunk_.resize(static_cast<std::size_t>(std::min(remaining, kChunkBytes)));
    while (remaining > 0) {
      // For a size of two full chunks and 5 bytes, chunks 0 and 1 are full, chunk 2 holds 5 bytes
      // and 3 is returned. A size of 0 sends nothing and returns 0.
      const auto length = static_cast<std::size_t>(std::min(remaining, kChunkBytes));
      std::span<char> bytes(chunk_.data(), length);
      if (auto read = read_exactly(**file, bytes); !read) return std::unexpected(from_io_error(std::move(read.error())));
      platform::HttpRequest r =
          request("PUT", segment_url + "/tracks/" + role + "/chunks/" + std::to_string(n));
      r.extra_headers.push_back({"X-Chunk-SHA256", platform::sha256_hex(bytes)});
      // The body borrows chunk_, so the buffer may be refilled only after send has returned.
      r.body = platform::HttpBorrowedBytesBody{"application/octet-stream", bytes};
      if (auto sent = send(r); !sent) return std::unexpected(std::move(sent.error()));
      ++n;
      remaining -= length;
    }
    return n;
  }

  // Examines answers until one says "completed"; that answer is returned.
  std::expected<json::Value, CloudError> poll(json::Value answer) {
    PollClock& clock = *services_.clock;
    // The window starts after the upload, so a slow upload takes nothing from the time for
    // processing.
    const auto window_start = clock.now();
    std::chrono::milliseconds pause = kFirstPollPause;
    for (;;) {
      auto status = require_reply_string(answer, "status");
      if (!status) return std::unexpected(std::move(status.error()));
      // Tested before the errors and the window, so a recording that completes late is still
      // accepted. The status is a view into answer and must not be used once answer is replaced
      // below.
      if (*status == "completed") return answer;
      if (const json::Value* error = answer.find("error"); present_and_not_null(error)) {
        return std::unexpected(invalid(processing_failure(*error, kRecordingError)));
      }
      const json::Value* segments = answer.find("segments");
      // An unfinished answer must carry this list, even an empty one, because the failure of a
      // single clip is reported there.
      if (!segments || !segments->is_array()) return std::unexpected(invalid(kNoSceneList));
      for (const json::Value& segment : segments->as_array()) {
        if (const json::Value* error = segment.find("error"); present_and_not_null(error)) {
          return std::unexpected(invalid(processing_failure(*error, kSegmentError)));
        }
      }
      // Tested only after an answer was examined, so a run may pass the window by a pause and a
      // request. The outbox keeps the recording id, and the next run goes on with the same
      // recording.
      if (clock.now() - window_start > kProcessingWindow) {
        return std::unexpected(cloud_error(codes::kVideoProcessing, kStillProcessing, true));
      }
      if (auto slept = clock.sleep_for(pause); !slept) return std::unexpected(from_app_error(std::move(slept.error())));
      // From a first pause p the waits are p, 2p, 4p and so on, held at kLongestPollPause.
      pause = std::min(pause * 2, kLongestPollPause);
      auto next = send(request("GET", recording_url()));
      if (!next) return std::unexpected(std::move(next.error()));
      answer = std::move(*next);
    }
  }

  std::expected<CloudUploadResult, CloudError> verify_and_finish(const json::Value& completed) {
    const json::Value& result = member_or_null(completed, "result");
    const json::Value* asset_ids = result.find("assetIds");
    if (!asset_ids || !asset_ids->is_array()) return std::unexpected(invalid(kNoAssetList));
    const json::Value* step_ids = result.find("stepIds");
    if (!step_ids || !step_ids->is_array()) return std::unexpected(invalid(kNoStepList));
    // Both counts must match exactly, so a result that covers only some of the clips is refused.
    if (asset_ids->as_array().size() != values_.track_count || step_ids->as_array().size() != plan_.clips.size()) {
      return std::unexpected(invalid(kCountsDiffer));
    }
    auto project = send(request("GET", project_url()));
    if (!project) return std::unexpected(std::move(project.error()));
    if (!holds_uploaded_assets(*project, asset_ids->as_array())) return std::unexpected(invalid(kAssetNotFound));
    if (!holds_uploaded_scenes(*project, step_ids->as_array(), asset_ids->as_array())) {
      return std::unexpected(invalid(kSceneNotFound));
    }

    CloudUploadResult out;
    out.project_id = project_id_;
    out.uploaded_assets = asset_ids->as_array().size();
    out.total_assets = values_.track_count;
    out.uploaded_steps = step_ids->as_array().size();
    // Includes the clips left out of the plan: 3 entries with 2 uploaded give 2 of 3 steps.
    out.total_steps = plan_.total_clips;
    out.studio_url = credential_.api_base_url + "/projects/" + project_id_ + "/edit";
    out.warnings = plan_.warnings;
    // If this write fails, the run fails although the service is done; a repeat that finds the
    // recording completed comes straight back to these checks.
    if (auto r = write_video_upload_result(files_, plan_.folder, out); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return out;
  }

  // Each reported id must belong to a video asset with the video producer or an audio asset with
  // the audio producer. Ids are compared as JSON values, so the number 1 does not match the text
  // "1". A project without assets fails even for an empty id list.
  bool holds_uploaded_assets(const json::Value& project, const json::Array& asset_ids) const {
    const json::Value* assets = project.find("assets");
    if (!assets || !assets->is_array() || assets->as_array().empty()) return false;
    for (const json::Value& id : asset_ids) {
      const bool found = std::any_of(assets->as_array().begin(), assets->as_array().end(), [&](const json::Value& a) {
        const json::Value* asset_id = a.find("id");
        if (!asset_id || *asset_id != id) return false;
        return (is_text(a.find("kind"), "video") && is_text(a.find("producer"), values_.video_producer)) ||
               (is_text(a.find("kind"), "audio") && is_text(a.find("producer"), values_.audio_producer));
      });
      if (!found) return false;
    }
    return true;
  }

  // Each reported step must be a video step whose screenVideoAssetId is among the reported assets,
  // so a step that shows some other asset does not count.
  static bool holds_uploaded_scenes(const json::Value& project, const json::Array& step_ids,
                                    const json::Array& asset_ids) {
    const json::Value* steps = project.find("steps");
    if (!steps || !steps->is_array() || steps->as_array().empty()) return false;
    for (const json::Value& id : step_ids) {
      const bool found = std::any_of(steps->as_array().begin(), steps->as_array().end(), [&](const json::Value& s) {
        const json::Value* step_id = s.find("id");
        if (!step_id || *step_id != id) return false;
        const json::Value& source = member_or_null(s, "source");
        const json::Value* video = source.find("screenVideoAssetId");
        return is_text(source.find("kind"), "video") && video &&
               std::find(asset_ids.begin(), asset_ids.end(), *video) != asset_ids.end();
      });
      if (!found) return false;
    }
    return true;
  }

  const VideoUploadServices& services_;
  platform::FileSystem& files_;
  VideoUploadPlan plan_;
  StoredCredential credential_;
  std::optional<ImportTarget> target_;
  std::string project_id_;
  VideoOutbox outbox_;
  std::unique_ptr<platform::HttpClient> client_;
  RecordingValues values_;
  std::vector<char> chunk_;
};

}  // namespace

// One clock without state serves each caller; being static, it outlives the services that keep a
// reference to it.
PollClock& steady_poll_clock() {
  static SteadyPollClock clock;
  return clock;
}

std::expected<CloudUploadResult, CloudError> upload_video_capture(const VideoUploadServices& services,
                                                                  VideoUploadPlan plan, StoredCredential credential,
                                                                  std::optional<ImportTarget> target) {
  return Run(services, std::move(plan), std::move(credential), std::move(target)).go();
}

}  // namespace larkpin::cloud::video
