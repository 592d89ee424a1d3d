/*
 * Answers the requests of an end-to-end stage and turns a list of requests into a JSON log. Each
 * request passes through one handler, which settles pairing first and then follows the script. On
 * the video road the tracks of each segment PUT are remembered, and the POST that completes the
 * recording turns them into the two replies the recording script holds. That bookkeeping runs
 * before the script's own handler, so the replies are in place when it answers. The log functions
 * share no state with the stage.
 */
#include "e2e/stage_cloud.h"

#include <algorithm>
#include <span>

#include "json/json.h"
#include "json/writer.h"
#include "platform/file_io/sha256.h"

namespace larkpin::e2e {

namespace {

// The result carries its own quotes, so callers add none; digest() returns bare hex, which they
// must quote.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

std::string digest(std::string_view bytes) { return platform::sha256_hex(std::span<const char>(bytes.data(), bytes.size())); }

bool readable_body(std::string_view content_type) {
  return content_type.starts_with("application/json") || content_type.starts_with("text/");
}

// A file arrives as consecutive entries: "shot", "shot#filename" and perhaps "shot#type" become
// one object, while a plain field becomes an object with its value.
std::string parts_json(std::string_view content_type, std::string_view body) {
  auto fields = fakes::parse_multipart(content_type, body);
  std::string out = "[";
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const auto& [name, value] = fields[k];
    if (name.find('#') != std::string::npos) continue;  // folded into its part below
    // The opening bracket alone has size 1. Testing k instead would also count the entries skipped
    // above.
    if (out.size() > 1) out += ",";
    out += R"({"name":)" + json_text(name) + R"(,"bytes":)" + std::to_string(value.size()) + R"(,"sha256":")" +
           digest(value) + "\"";
    bool file = k + 1 < fields.size() && fields[k + 1].first == name + "#filename";
    if (file) {
      out += R"(,"filename":)" + json_text(fields[k + 1].second);
      // The type is looked for only straight after the file name; without it the part has no
      // "type" key.
      if (k + 2 < fields.size() && fields[k + 2].first == name + "#type") out += R"(,"type":)" + json_text(fields[k + 2].second);
    } else {
      out += R"(,"value":)" + json_text(value);
    }
    out += "}";
  }
  return out + "]";
}

}  // namespace

StageCloud::StageCloud(CloudScript script) : script_(script) {
  // The handler keeps this. service_ is declared last, so it is destroyed before the members that
  // answer() uses.
  service_.set_handler([this](const fakes::FakeCloudRequest& request) { return answer(request); });
}

fakes::FakeCloudAnswer StageCloud::answer(const fakes::FakeCloudRequest& request) {
  if (request.path() == "/api/recorder/pair") {
    return fakes::FakeCloudAnswer{
        200, {}, std::string(R"({"apiToken":")") + kStageApiToken + R"(","prefix":")" + kStageTokenPrefix + "\"}"};
  }
  if (script_ == CloudScript::Video) {
    note_recording_request(request);
    return recording_.handler()(request);
  }
  // The first answer carries revision 1, and the atomic counter gives concurrent requests
  // different numbers.
  return fakes::FakeCloudAnswer::with_revision(++revision_);
}

void StageCloud::note_recording_request(const fakes::FakeCloudRequest& request) {
  const std::string path = request.path();
  const auto segment_at = path.find("/segments/");
  if (request.method == "PUT" && segment_at != std::string::npos && path.find("/chunks/") == std::string::npos) {
    // A body that does not parse, or has no track array, still records its segment, with no
    // tracks.
    auto body = json::parse_value(request.body);
    std::vector<SentTrack> tracks;
    if (body && body->is_object()) {
      if (const json::Value* list = body->find("tracks"); list != nullptr && list->is_array()) {
        for (const json::Value& track : list->as_array()) {
          const json::Value* role = track.find("role");
          const json::Value* producer = track.find("producer");
          tracks.push_back({role != nullptr && role->is_string() ? role->as_string() : std::string(),
                            producer != nullptr && producer->is_string() ? producer->as_string() : std::string()});
        }
      }
    }
    std::lock_guard lock(segments_mutex_);
    // Numbers sort as text here; pad them so that segment 10 follows 9.
    std::string number = path.substr(segment_at + 10);
    // "9" becomes "000000000009". The min keeps the subtraction from wrapping for text longer than
    // 12, and a segment sent again replaces its earlier tracks.
    segments_[std::string(12 - std::min<std::size_t>(number.size(), 12), '0') + number] = std::move(tracks);
    return;
  }
  // Completions below a segment are passed over; only the recording's own builds the replies.
  if (request.method != "POST" || !path.ends_with("/complete") || segment_at != std::string::npos) return;

  std::string asset_ids, step_ids, assets, steps;
  std::size_t asset_number = 0;
  {
    std::lock_guard lock(segments_mutex_);
    std::size_t step_number = 0;
    for (const auto& [number, tracks] : segments_) {
      std::string screen_asset;
      for (const SentTrack& track : tracks) {
        // Asset numbers run on across segments: two segments of screen and audio give asset-0 to
        // asset-3, with step-0 pointing at asset-0 and step-1 at asset-2.
        std::string id = "asset-" + std::to_string(asset_number++);
        if (track.role == "screen" && screen_asset.empty()) screen_asset = id;
        if (!asset_ids.empty()) {
          asset_ids += ",";
          assets += ",";
        }
        asset_ids += json_text(id);
        assets += R"({"id":)" + json_text(id) + R"(,"kind":)" + json_text(track.role == "screen" ? "video" : "audio") +
                  R"(,"producer":)" + json_text(track.producer) + "}";
      }
      std::string step = "step-" + std::to_string(step_number++);
      if (!step_ids.empty()) {
        step_ids += ",";
        steps += ",";
      }
      step_ids += json_text(step);
      steps += R"({"id":)" + json_text(step) + R"(,"source":{"kind":"video","screenVideoAssetId":)" +
               json_text(screen_asset) + "}}";
    }
  }
  // The segments lock is already released here, so the two mutexes are never held together.
  std::lock_guard lock(recording_.mutex);
  recording_.completion_reply =
      R"({"status":"completed","segments":[],"result":{"assetIds":[)" + asset_ids + R"(],"stepIds":[)" + step_ids + "]}}";
  recording_.verification_project = R"({"assets":[)" + assets + R"(],"steps":[)" + steps + "]}";
}

std::string request_log_json(const std::vector<fakes::FakeCloudRequest>& requests) {
  std::string out = R"({"requests":[)";
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const auto& r = requests[k];
    if (k > 0) out += ",";
    out += R"({"method":)" + json_text(r.method) + R"(,"target":)" + json_text(r.target) + R"(,"headers":[)";
    for (std::size_t h = 0; h < r.headers.size(); ++h) {
      if (h > 0) out += ",";
      out += "[" + json_text(r.headers[h].name) + "," + json_text(r.headers[h].value) + "]";
    }
    out += R"(],"bodyBytes":)" + std::to_string(r.body.size()) + R"(,"bodySha256":")" + digest(r.body) + "\"";
    // A request without this header is logged with only its body's size and digest.
    std::string content_type = r.header("Content-Type").value_or("");
    if (content_type.starts_with("multipart/form-data")) out += R"(,"parts":)" + parts_json(content_type, r.body);
    else if (readable_body(content_type)) out += R"(,"body":)" + json_text(r.body);
    out += "}";
  }
  return out + "]}";
}

}  // namespace larkpin::e2e
