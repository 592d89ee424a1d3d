/*
 * Turns a planned capture into the JSON trees that an upload sends for its project, recording,
 * segments and completions. recording_values runs first and derives canvas, source, producers and
 * track roles once from the plan; the project, recording and segment builders then read that
 * result, so they agree on these values. A segment takes its tracks from its own clip's file and
 * may gain a click found among the manifest's steps. The two completion bodies depend only on the
 * counts, roles and revision passed in. Nothing here does I/O or keeps state, so the same plan and
 * arguments give the same bodies.
 */
#include "cloud/video/video_upload_bodies.h"

#include <algorithm>
#include <cmath>

#include "cloud/text_rules.h"
#include "json/writer.h"

namespace larkpin::cloud::video {

namespace {

// Counted in Unicode scalars, not bytes, so a label in a multi-byte script keeps as many
// characters as an ASCII one.
constexpr std::size_t kLabelScalars = 240;
// Just under 1, so that a click on the right or bottom edge still lands inside the canvas: at
// width 1920 the largest x is 1919.99808.
constexpr double kMaxNormalized = 0.999999;
constexpr std::uint64_t kOutputFramesPerSecond = 30;

// The order in which callers list members doesn't matter, since each goes through insert_sorted.
// Initializer list elements are const, so values are copied out of the list even where a caller
// moved them in.
json::Value object_of(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value out = json::Value::empty_object();
  for (const auto& [key, value] : members) out.insert_sorted(key, value);
  return out;
}

// Returns a copy, and an empty value for a missing key, so the member still appears in the body
// instead of being dropped.
json::Value member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member ? *member : json::Value();
}

// NaN becomes 0, as the lower bound wins over an unordered value.
double clamp_normalized(double value) { return std::fmin(std::fmax(value, 0.0), kMaxNormalized); }

json::Value screen_track(const PlannedClip& clip, const RecordingValues& values) {
  const mp4::Mp4Summary& s = clip.file.summary;
  // Width and height are this clip's own, and may differ from the canvas, which follows the first
  // clip.
  return object_of({{"byteLength", json::Value::unsigned_integer(clip.file.size_bytes)},
                    {"codec", json::Value(mp4::word_of(s.codec))},
                    {"durationMs", json::Value::unsigned_integer(s.duration_ms)},
                    {"fileName", json::Value(clip.clip.file_name)},
                    {"height", json::Value::unsigned_integer(s.height)},
                    {"mimeType", json::Value("video/mp4")},
                    {"producer", json::Value(values.video_producer)},
                    {"role", json::Value(kScreenRole)},
                    {"sha256", json::Value(clip.file.sha256)},
                    {"timelineOffsetMs", json::Value::unsigned_integer(0)},
                    {"width", json::Value::unsigned_integer(s.width)}});
}

// Both tracks carry the same MP4 file.
json::Value system_audio_track(const PlannedClip& clip, const RecordingValues& values) {
  const mp4::Mp4Summary& s = clip.file.summary;
  // Size, hash, file name and duration equal those of the screen track; role and MIME type tell
  // the two apart. Callers add this track only when the summary reports audio.
  return object_of({{"byteLength", json::Value::unsigned_integer(clip.file.size_bytes)},
                    {"codec", json::Value("aac")},
                    {"durationMs", json::Value::unsigned_integer(s.duration_ms)},
                    {"fileName", json::Value(clip.clip.file_name)},
                    {"mimeType", json::Value("audio/mp4")},
                    {"producer", json::Value(values.audio_producer)},
                    {"role", json::Value(kSystemAudioRole)},
                    {"sha256", json::Value(clip.file.sha256)},
                    {"timelineOffsetMs", json::Value::unsigned_integer(0)}});
}

}  // namespace

// The first clip alone sets the canvas for the whole recording, and front() needs a non-empty
// plan. Viewport and output both use that size; with a devicePixelRatio of 1, CSS units equal
// video pixels.
RecordingValues recording_values(const VideoUploadPlan& plan) {
  RecordingValues v;
  v.canvas_width = plan.clips.front().file.summary.width;
  v.canvas_height = plan.clips.front().file.summary.height;
  v.viewport = object_of({{"cssHeight", json::Value::unsigned_integer(v.canvas_height)},
                          {"cssWidth", json::Value::unsigned_integer(v.canvas_width)},
                          {"devicePixelRatio", json::Value::unsigned_integer(1)}});
  v.output = object_of({{"fps", json::Value::unsigned_integer(kOutputFramesPerSecond)},
                        {"height", json::Value::unsigned_integer(v.canvas_height)},
                        {"width", json::Value::unsigned_integer(v.canvas_width)}});
  v.source = json::build_value([&](json::Writer& w) { return capture_records::write_json(w, plan.manifest.source); });
  // Only the exact string "windows" selects the Windows producers; a missing, non-string or
  // different platform falls through to the macOS one, which then serves for both video and audio.
  const json::Value* platform = v.source.find("platform");
  if (platform && platform->is_string() && platform->as_string() == "windows") {
    v.video_producer = "windows.gdi";
    v.audio_producer = "windows.wasapi";
  } else {
    v.video_producer = v.audio_producer = "macos.screencapturekit";
  }
  // This list names each role once for the recording, whereas track_count counts every track of
  // every clip: three clips of which two have audio give a count of 5 but just two roles.
  json::Array tracks{object_of({{"role", json::Value(kScreenRole)}})};
  v.track_count = plan.clips.size();
  for (const PlannedClip& clip : plan.clips) {
    if (clip.file.summary.has_audio()) ++v.track_count;
  }
  // The count exceeds the number of clips only if at least one clip has audio, so a single such
  // clip is enough to announce the audio role, even when others are silent.
  if (v.track_count > plan.clips.size()) tracks.push_back(object_of({{"role", json::Value(kSystemAudioRole)}}));
  v.recording_tracks = json::Value(std::move(tracks));
  return v;
}

json::Value project_payload(const VideoUploadPlan& plan, const RecordingValues& values) {
  return object_of({{"createdAt", json::Value(plan.manifest.created_at)},
                    {"id", json::Value(plan.manifest.project_id)},
                    {"output", values.output},
                    {"source", values.source},
                    {"title", json::Value(plan.manifest.title)},
                    {"viewport", values.viewport}});
}

// Sends just two members of the source, while the project payload carries it whole. The recording
// is identified by the manifest's session id, not its project id.
json::Value recording_body(const VideoUploadPlan& plan, const RecordingValues& values) {
  json::Value source = object_of({{"platform", member_or_null(values.source, "platform")},
                                  {"targetKind", member_or_null(values.source, "targetKind")}});
  return object_of({{"canvas", values.viewport},
                    {"clientRecordingId", json::Value(plan.manifest.session_id)},
                    {"source", std::move(source)},
                    {"tracks", values.recording_tracks}});
}

// Takes the first click in manifest order that falls within the clip, which needn't be the
// earliest by time; further clicks in the same clip are ignored. Without a match the segment has
// no click member.
std::optional<json::Value> click_context(const VideoUploadPlan& plan, const RecordingValues& values,
                                         const PlannedClip& clip) {
  if (clip.name == ClipName::Duplicate) return std::nullopt;
  for (const capture_records::NativeStep& step : plan.manifest.steps) {
    if (step.step_type != capture_records::NativeStepType::Click) continue;
    const capture_records::NativeTrigger& t = step.trigger;
    // The range is half-open, so where one clip ends at 5000 and the next starts there, a click at
    // 5000 belongs to the second only. The lower bound also keeps the unsigned subtraction of
    // start_ms below from wrapping.
    if (t.occurred_at_ms < clip.clip.start_ms || t.occurred_at_ms >= clip.clip.end_ms) continue;
    const double nx = clamp_normalized(t.normalized_x);
    const double ny = clamp_normalized(t.normalized_y);
    // Makes the time relative to the clip and holds it within the file, whose real duration can be
    // shorter than the planned range. For a clip from 2000 to 5000 with a file of 2950 ms, a click
    // at 4990 gives 2990 and is lowered to 2949.
    const std::uint64_t click_at_ms =
        std::min(clip.file.summary.duration_ms - 1, t.occurred_at_ms - clip.clip.start_ms);
    json::Value context = object_of({{"clickAtMs", json::Value::unsigned_integer(click_at_ms)},
                                     {"label", json::Value(t.label.substr(0, scalar_prefix_bytes(t.label, kLabelScalars)))},
                                     {"normalizedX", json::Value::f64(nx)},
                                     {"normalizedY", json::Value::f64(ny)},
                                     {"x", json::Value::f64(values.canvas_width * nx)},
                                     {"y", json::Value::f64(values.canvas_height * ny)}});
    // Left out entirely when absent, not sent as null; sorted insertion places it between
    // clickAtMs and label.
    if (t.interaction_context) context.insert_sorted("interactionContext", *t.interaction_context);
    return context;
  }
  return std::nullopt;
}

// The index must be below plan.clips.size(), as it isn't checked. It also forms the client segment
// id, "clip-0" for the first, so reordering or removing clips between runs would change which clip
// an id denotes.
json::Value segment_body(const VideoUploadPlan& plan, const RecordingValues& values, std::size_t i) {
  const PlannedClip& clip = plan.clips[i];
  json::Array tracks{screen_track(clip, values)};
  if (clip.file.summary.has_audio()) tracks.push_back(system_audio_track(clip, values));
  json::Value body = object_of({{"boundary", json::Value("stop")},
                                {"clientSegmentId", json::Value("clip-" + std::to_string(i))},
                                {"recordedAt", json::Value(plan.manifest.created_at)},
                                {"tracks", json::Value(std::move(tracks))}});
  if (auto click = click_context(plan, values, clip)) {
    // Relies on insert_sorted replacing the "stop" set above, so that boundary and click change
    // together.
    body.insert_sorted("boundary", json::Value("click"));
    body.insert_sorted("click", std::move(*click));
  }
  return body;
}

// Keeps the tracks in the order given and doesn't check the counts or roles against the segment
// body.
json::Value segment_completion_body(const std::vector<TrackChunks>& tracks) {
  json::Array list;
  for (const TrackChunks& t : tracks) {
    list.push_back(object_of({{"chunkCount", json::Value::unsigned_integer(t.chunk_count)}, {"role", json::Value(t.role)}}));
  }
  return object_of({{"tracks", json::Value(std::move(list))}});
}

// Without a revision the key is still sent, with an empty value, so the body has the same two
// members either way.
json::Value recording_completion_body(std::optional<std::uint64_t> expected_revision, std::uint64_t segment_count) {
  return object_of({{"expectedRevision",
                     expected_revision ? json::Value::unsigned_integer(*expected_revision) : json::Value()},
                    {"segmentCount", json::Value::unsigned_integer(segment_count)}});
}

}  // namespace larkpin::cloud::video
