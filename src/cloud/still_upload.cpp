/*
 * Uploads a still capture as a chain of requests that can be taken up again. Run::go checks the
 * folder, loads credential and outbox, creates the project, makes sure of a revision, sends the
 * assets and then the steps not yet recorded, and finalizes. The asset, step and finalize requests
 * carry the last known revision. The revision in a successful answer is written to the outbox
 * together with the mark of what was done before the next request goes out, so a later run skips
 * what is recorded.
 */
#include "cloud/still_upload.h"

#include <charconv>
#include <cmath>

#include "base/utf8_lossy.h"
#include "base/white_space.h"
#include "capture_folder/capture_removal.h"
#include "capture_records/file_bounds.h"
#include "cloud/cloud_files.h"
#include "cloud/outbox.h"
#include "cloud/still_validation.h"
#include "json/writer.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::cloud {

namespace {

constexpr const char* kNotConnected = "Larkpin 계정을 먼저 연결해 주세요.";
constexpr const char* kUnsafeProjectId = "프로젝트 id를 요청 경로에 쓸 수 없습니다.";

// The path is appended as it stands, so an id in it must already have gone through path_segment.
// The body keeps the member order it has, so callers sort it first.
platform::HttpRequest json_request(const StoredCredential& credential, std::string path, const json::Value& body) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = credential.api_base_url + path;
  request.bearer_token = credential.api_token;
  request.body = platform::HttpBytesBody{"application/json", json::to_compact_string(body)};
  return request;
}

// The revision of a successful answer, or the error of any other outcome.
std::expected<std::uint64_t, CloudError> send_for_revision(platform::HttpClient& client,
                                                           const platform::HttpRequest& request, const char* code) {
  auto response = client.send(request);
  if (!response) return std::unexpected(from_http_failure(std::move(response.error())));
  // The code labels a refusal by the service; a request that brought no answer is described by
  // from_http_failure without it.
  if (response->status < 200 || response->status > 299) return std::unexpected(error_from_response(*response, code));
  return read_project_revision(*response);
}

// A JSON value with its objects' members in ascending key order at every
// depth, as every body built from a value goes out.
json::Value sorted(json::Value value) { return json::to_sorted(std::move(value)); }

// One attempt at an upload. go fills the members in order and the helpers rely on them, so none of
// the helpers may run before the outbox is loaded. The directory and the commands are held by
// reference and must outlive the run.
class Run {
 public:
  Run(ConnectionState& connection, const std::string& directory, const CloudUploadCommands& commands)
      : connection_(connection), directory_(directory), commands_(commands) {}

  std::expected<std::string, CloudError> go(DeleteAfterUpload delete_after_upload) {
    platform::FileSystem& files = *connection_.services().files;
    auto folder = prepare_native_upload(files, directory_, commands_);
    if (!folder) return std::unexpected(folder.error());
    folder_ = std::move(*folder);
    // An import target wins over the plan's own project id. From here on this one id stands in the
    // outbox, in the request paths and in the answer.
    project_id_ = commands_.target_project_id.value_or(commands_.project_id);
    // Checked before any request is built: path_segment leaves dots as they are, so an id of two
    // dots would become a path step to the parent.
    if (!is_safe_path_id(project_id_)) return std::unexpected(cloud_error(codes::kInvalidCapture, kUnsafeProjectId, false));
    auto credential = read_stored_credential(*connection_.services().credentials);
    if (!credential) return std::unexpected(cloud_error(codes::kLoginRequired, kNotConnected, false));
    credential_ = std::move(*credential);
    outbox_path_ = platform::PathBeneath{folder_, kOutboxFileName};
    auto outbox = load_cloud_outbox(files, outbox_path_, project_id_);
    if (!outbox) return std::unexpected(outbox.error());
    outbox_ = std::move(*outbox);

    if (auto r = create_project(); !r) return std::unexpected(r.error());
    if (auto r = read_revision(); !r) return std::unexpected(r.error());
    for (const CloudAssetCommand& asset : commands_.assets) {
      // The skip comes before upload_asset, so the file of a recorded asset is not read again
      // here.
      if (outbox_.uploaded_asset_ids.contains(asset.asset_id)) continue;
      if (auto r = upload_asset(asset); !r) return std::unexpected(r.error());
    }
    for (const CloudStepCommand& step : commands_.steps) {
      if (outbox_.uploaded_step_ids.contains(step.client_step_id)) continue;
      if (auto r = upload_step(step); !r) return std::unexpected(r.error());
    }
    if (auto r = finalize(); !r) return std::unexpected(r.error());

    CloudUploadResult result;
    result.project_id = project_id_;
    // These are the plan's totals, not this run's requests: with 5 assets planned and 3 recorded
    // by an earlier try, 2 are sent and the answer says 5 of 5.
    result.uploaded_assets = result.total_assets = commands_.assets.size();
    result.uploaded_steps = result.total_steps = commands_.steps.size();
    result.studio_url = connection_.services().base_url + "/projects/" + path_segment(project_id_) + "/edit";
    if (delete_after_upload == DeleteAfterUpload::Yes) {
      // Asked right before the removal, so that a folder refused here is kept. The upload is
      // finalized and recorded by then, and an error from here on does not undo it.
      if (auto clips = refuse_video_capture_upload(files, folder_); !clips) return std::unexpected(clips.error());
      auto removed = capture_folder::remove_capture(files, folder_);
      if (!removed) return std::unexpected(from_io_error(removed.error()));
      // A removal that ends in anything but Gone does not fail the upload; the answer then says
      // that the originals were not deleted.
      result.local_originals_deleted = *removed == capture_folder::CaptureRemoval::Gone;
    }
    // A failed run returns before this line and so leaves the import target standing for another
    // try.
    connection_.clear_import_target();
    return upload_result_json(result);
  }

 private:
  std::string project_path(std::string_view tail) const { return "/api/projects/" + path_segment(project_id_) + std::string(tail); }
  // go calls read_revision before the first request that uses this, so a revision is set by then
  // and the 0 is not sent in place of an unknown one.
  std::uint64_t revision() const { return outbox_.project_revision.value_or(0); }

  // The first request waits until the outbox is known to be writable: a
  // request whose answer could not be recorded would be sent again by the
  // next try, and each try would create another project on the service.
  std::expected<platform::HttpClient*, CloudError> ready_client() {
    // The probe runs until it has passed once: client_ stays null after a failure, and later calls
    // of the run share the client made here.
    if (!client_) {
      if (auto writable = check_cloud_outbox_writable(*connection_.services().files, outbox_path_); !writable)
        return std::unexpected(writable.error());
      client_ = connection_.services().http->make_client({});
    }
    return client_.get();
  }

  std::expected<std::uint64_t, CloudError> send(const platform::HttpRequest& request, const char* code) {
    auto client = ready_client();
    if (!client) return std::unexpected(client.error());
    return send_for_revision(**client, request, code);
  }

  // Callers set their mark in outbox_ first, so mark and revision reach the file in one write. If
  // an answer brings revision 8, the next request expects 8. A failed write ends the run.
  std::expected<void, CloudError> record(std::uint64_t revision) {
    outbox_.project_revision = revision;
    return write_cloud_outbox(*connection_.services().files, outbox_path_, outbox_);
  }

  std::expected<void, CloudError> create_project() {
    if (outbox_.project_created) return {};
    std::optional<ImportTarget> target;
    // A plan that names a target project must also carry an expected revision, which is read here
    // without a test.
    if (commands_.target_project_id) target = ImportTarget{*commands_.target_project_id, *commands_.expected_revision};
    auto client = ready_client();
    if (!client) return std::unexpected(client.error());
    auto created = create_cloud_project(**client, credential_, commands_.project, target);
    if (!created) return std::unexpected(created.error());
    outbox_.project_created = true;
    return record(*created);
  }

  // A project created by this run already has its revision from the answer. The GET serves an
  // outbox that says the project exists but holds no revision.
  std::expected<void, CloudError> read_revision() {
    if (outbox_.project_revision) return {};
    platform::HttpRequest request;
    request.method = "GET";
    request.url = credential_.api_base_url + project_path("");
    request.bearer_token = credential_.api_token;
    auto read = send(request, codes::kProjectRevisionFailed);
    if (!read) return std::unexpected(read.error());
    return record(*read);
  }

  std::expected<void, CloudError> upload_asset(const CloudAssetCommand& asset) {
    // Read just before it is sent, so that the screenshots of a large capture are not all held in
    // memory together. A failed read ends the run with nothing sent for this asset.
    auto bytes = platform::read_own_file_beneath(*connection_.services().files, {folder_, asset.file_path},
                                   capture_records::kMaxScreenshotBytes);
    if (!bytes) return std::unexpected(from_io_error(bytes.error()));
    platform::HttpMultipartBody form;
    // Form fields are text, so numbers are spelled out. clientUploadId comes from the asset id
    // alone, so a repeated try sends the same one: a1 gives desktop-a1.
    form.fields = {
        {"assetId", asset.asset_id},
        {"clientUploadId", "desktop-" + asset.asset_id},
        {"width", std::to_string(asset.width)},
        {"height", std::to_string(asset.height)},
        {"cssWidth", std::to_string(asset.css_width)},
        {"cssHeight", std::to_string(asset.css_height)},
        {"devicePixelRatio", pixel_ratio_text(asset.device_pixel_ratio)},
        {"mimeType", asset.mime_type},
        {"producer", asset.producer},
        {"capture", json::to_compact_string(sorted(asset.capture))},
        {"sha256", asset.sha256},
        {"capturedAt", asset.captured_at},
        {"expectedRevision", std::to_string(revision())},
    };
    form.file = platform::HttpFilePart{"file", asset.file_name, asset.mime_type, std::move(*bytes)};
    platform::HttpRequest request;
    request.method = "POST";
    request.url = credential_.api_base_url + project_path("/assets");
    request.bearer_token = credential_.api_token;
    request.body = std::move(form);
    auto sent = send(request, codes::kAssetUploadFailed);
    if (!sent) return std::unexpected(sent.error());
    outbox_.uploaded_asset_ids.insert(asset.asset_id);
    return record(*sent);
  }

  std::expected<void, CloudError> upload_step(const CloudStepCommand& step) {
    // The content is sorted before the two members go in, so that insert_sorted has an ordered
    // object to place them in.
    json::Value body = sorted(step.content);
    body.insert_sorted("clientStepId", json::Value(step.client_step_id));
    body.insert_sorted("expectedRevision", json::Value::unsigned_integer(revision()));
    auto sent = send(json_request(credential_, project_path("/steps"), body), codes::kStepUploadFailed);
    if (!sent) return std::unexpected(sent.error());
    outbox_.uploaded_step_ids.insert(step.client_step_id);
    return record(*sent);
  }

  std::expected<void, CloudError> finalize() {
    // With this flag and the recorded ids, a run over a finished outbox sends no request and still
    // gives the full answer.
    if (outbox_.finalized) return {};
    json::Value body = json::Value::empty_object();
    body.insert_sorted("expectedRevision", json::Value::unsigned_integer(revision()));
    auto sent = send(json_request(credential_, project_path("/finalize"), body), codes::kFinalizeFailed);
    if (!sent) return std::unexpected(sent.error());
    outbox_.finalized = true;
    return record(*sent);
  }

  ConnectionState& connection_;
  const std::string& directory_;
  const CloudUploadCommands& commands_;
  StoredCredential credential_;
  std::string project_id_;
  // The capture folder as the check opened it: every later read, record and
  // removal is made beneath it, even once its path leads elsewhere.
  platform::FolderRoot folder_;
  platform::PathBeneath outbox_path_;
  CloudOutbox outbox_;
  std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace

// Refuses an id and does not repair it. The first loop works on bytes and turns away control
// characters, the space, and the signs that divide or escape a URL: a/b and a%2Fb fail, while a-1
// passes. Letters outside ASCII pass too and are escaped later by path_segment.
bool is_safe_path_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    // char may be signed, and then a byte such as 0xE3 would be negative and count as below 0x20.
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '?' || c == '#' || c == '%') return false;
  }
  // Nor any other white space. A white-space character starts with a lead
  // byte, where decoding starts again whatever came before, so invalid bytes
  // hide none.
  for (std::string_view rest = id; !rest.empty();) {
    const DecodedCodePoint decoded = decode_code_point(rest);
    // The ideographic space U+3000, in bytes E3 80 80, passes the loop above and is caught here.
    if (is_unicode_white_space(decoded.code_point)) return false;
    rest.remove_prefix(decoded.length_bytes);
  }
  return true;
}

// Escapes byte by byte, so one letter may give several groups: the bytes EA B0 80 become
// %EA%B0%80. For EA the high half 14 picks E and the low half 10 picks A.
std::string path_segment(std::string_view id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : id) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

std::string pixel_ratio_text(double value) {
  // Infinity and NaN would come out as words, which are no number for a form field.
  if (!std::isfinite(value)) return "0";
  // Fixed notation has no exponent, so the largest double takes 309 digits and the smallest ones
  // need over 320 places after the point; 400 characters hold them all. The text is the shortest
  // that reads back as the same value: 2.0 gives 2 and 1.25 gives 1.25.
  char buffer[400];
  auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, done.ptr);
}

std::expected<std::uint64_t, CloudError> create_cloud_project(platform::HttpClient& client,
                                                              const StoredCredential& credential, json::Value payload,
                                                              const std::optional<ImportTarget>& target) {
  json::Value body = sorted(std::move(payload));
  // The target's id and revision go in together. A payload that is not an object has no place for
  // members and is sent as it is.
  if (target && body.is_object()) {
    body.insert_sorted("targetProjectId", json::Value(target->project_id));
    body.insert_sorted("expectedRevision", json::Value::unsigned_integer(target->expected_revision));
  }
  return send_for_revision(client, json_request(credential, "/api/projects", body), codes::kProjectCreateFailed);
}

// The Run lives for this call alone, so another try starts anew and learns of earlier progress
// from the outbox file.
std::expected<std::string, CloudError> upload_still_capture(ConnectionState& connection, const std::string& directory,
                                                            const CloudUploadCommands& commands,
                                                            DeleteAfterUpload delete_after_upload) {
  return Run(connection, directory, commands).go(delete_after_upload);
}

}  // namespace larkpin::cloud
