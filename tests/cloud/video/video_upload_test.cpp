// The video upload against the fake cloud service over TLS: the request
// trace and bodies of a first run, chunking, resuming by the outbox, the
// processing poll on a clock of the test's own, each verification failure,
// and the command's refusals and tidying of the connection.

#include <gtest/gtest.h>

#include <future>

#include "platform/file_io/sha256.h"
#include "cloud/still_validation.h"
#include "cloud/video/video_command.h"
#include "cloud/video/video_state_files.h"
#include "cloud/video/video_upload.h"
#include "json/de.h"
#include "fake_poll_clock.h"
#include "recording_service_script.h"
#include "video_capture_fixture.h"

namespace larkpin::cloud::testing {
namespace {

using namespace std::chrono_literals;

// Runs real uploads from a capture folder on disk through planning and the HTTP client to a
// scripted local service, then compares the logged requests, the returned result and the files
// left in the folder. A test first shapes the capture and the script, then calls run(), which
// writes the manifest, plans from disk and uploads. The outbox in the capture folder is the state
// that carries over between runs, so tests that need a fresh start remove or overwrite it. Waiting
// goes through the fake clock, which records each pause. The command tests further down reuse this
// fixture and go through the connection manager instead.
struct VideoUploadTest : ::testing::Test {
  CloudHarness h;
  RecordingServiceScript script;
  FakePollClock clock;
  // Members are initialised in the order they are declared: capture is built under root and pid is
  // read from capture, so these three lines must keep their order.
  std::filesystem::path root = make_temp_dir("video-upload");
  VideoCapture capture = make_video_capture(root / "capture");
  std::string pid = capture.manifest.project_id;

  // Tests change fields of script after this call and still get the new replies, so the handler
  // has to look at script when a request arrives, not when it is installed.
  void SetUp() override { h.service.set_handler(script.handler()); }
  void TearDown() override { std::filesystem::remove_all(root); }

  StoredCredential credential() const { return StoredCredential{h.service.base_url(), "tok_secret", "tok_"}; }
  // Each call writes the capture and plans again, so a second run in the same test meets whatever
  // outbox the first one left in the folder.
  std::expected<CloudUploadResult, CloudError> run(std::optional<ImportTarget> target = std::nullopt) {
    capture.write();
    auto plan = video::plan_video_upload(h.files, capture.folder.string());
    EXPECT_TRUE(plan.has_value()) << plan.error().message;
    video::VideoUploadServices services{&h.http, &h.files, &clock};
    return video::upload_video_capture(services, std::move(*plan), credential(), std::move(target));
  }
  std::string project_path() const { return "/api/projects/" + pid; }
  std::string recording_path() const { return project_path() + "/desktop-recordings/rec_1"; }
  platform::FolderRoot held_capture_folder() { return *h.files.open_folder(capture.folder); }
  std::string outbox_text() const { return read_file(capture.folder / "video-outbox.json"); }
  // The plan is made from the files on disk, so the capture is written first. Call this after the
  // clips have been added; a clip added later gives the next plan other recording files than the
  // ones this value stands for.
  std::string fingerprint() {
    capture.write();
    return video::plan_video_upload(h.files, capture.folder.string())->fingerprint;
  }
  // The bodies of the segments the run put, in order.
  std::vector<std::string> segment_bodies() {
    std::vector<std::string> segments;
    for (const auto& r : h.service.requests()) {
      // Chunk uploads are PUT requests below /segments/ too, so they have to be excluded by their
      // own path part. The segment completions drop out because they are POST requests.
      if (r.method == "PUT" && r.path().find("/segments/") != std::string::npos &&
          r.path().find("/chunks/") == std::string::npos) {
        segments.push_back(r.body);
      }
    }
    return segments;
  }
};

TEST_F(VideoUploadTest, FirstRunOfAOneClipCaptureSendsTheWholeTraceWithItsBodies) {
  // The clip covers 1000 to 3000 ms of the recording and its video lasts 2000 ms. The click at
  // 1500 is therefore expected at 500 ms within the clip.
  capture.add_clip("clip-0000-click.mp4", 1000, 3000, {1280, 720, false, 2000});
  // The vertical position 1.5 lies outside the frame and is expected to be held just below 1: y
  // becomes 0.999999 * 720 = 719.99928, while x is 0.25 * 1280 = 320.
  capture.add_click(1500, 0.25, 1.5, "저장 버튼");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const std::string rec = recording_path();
  // The recording is read once before its first segment is sent, and the project is read again at
  // the very end to verify that the uploaded assets and steps have arrived in it.
  EXPECT_EQ(h.service.request_lines(),
            (std::vector<std::string>{"GET " + project_path(), "POST /api/projects",
                                      "POST " + project_path() + "/desktop-recordings", "GET " + rec,
                                      "PUT " + rec + "/segments/0", "PUT " + rec + "/segments/0/tracks/screen/chunks/0",
                                      "POST " + rec + "/segments/0/complete", "POST " + rec + "/complete",
                                      "GET " + project_path()}));
  auto requests = h.service.requests();
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer tok_secret") << r.target;
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // Request bodies are compared as text, so key order counts: they are written with sorted keys,
  // unlike the upload result further down, which starts with status.
  EXPECT_EQ(requests[1].body,
            R"({"createdAt":"2026-01-02T03:04:05.000Z","id":")" + pid +
                R"(","output":{"fps":30,"height":720,"width":1280},)"
                R"("source":{"kind":"desktop","platform":"windows","targetKind":"window"},"title":"영상 녹화",)"
                R"("viewport":{"cssHeight":720,"cssWidth":1280,"devicePixelRatio":1}})");
  EXPECT_EQ(requests[2].body,
            R"({"canvas":{"cssHeight":720,"cssWidth":1280,"devicePixelRatio":1},)"
            R"("clientRecordingId":"6f1c2d3e-4a5b-4c6d-8e7f-001122334455",)"
            R"("source":{"platform":"windows","targetKind":"window"},"tracks":[{"role":"screen"}]})");
  const std::string clip = read_file(capture.clip_path("clip-0000-click.mp4"));
  const std::string digest = platform::sha256_hex(clip);
  EXPECT_EQ(requests[4].body,
            R"({"boundary":"click","click":{"clickAtMs":500,"label":"저장 버튼","normalizedX":0.25,)"
            R"("normalizedY":0.999999,"x":320.0,"y":719.99928},"clientSegmentId":"clip-0",)"
            R"("recordedAt":"2026-01-02T03:04:05.000Z","tracks":[{"byteLength":)" +
                std::to_string(clip.size()) +
                R"(,"codec":"h264","durationMs":2000,"fileName":"clip-0000-click.mp4","height":720,)"
                R"("mimeType":"video/mp4","producer":"windows.gdi","role":"screen","sha256":")" +
                digest + R"(","timelineOffsetMs":0,"width":1280}]})");
  EXPECT_EQ(requests[5].body, clip);
  EXPECT_EQ(requests[5].header("Content-Type"), "application/octet-stream");
  // The clip fits into one chunk, so the digest of the chunk equals the digest announced for the
  // whole track.
  EXPECT_EQ(requests[5].header("X-Chunk-SHA256"), digest);
  EXPECT_EQ(requests[6].body, R"({"tracks":[{"chunkCount":1,"role":"screen"}]})");
  // Revision 7 comes from creating the project. The resume cases show that a stored revision is
  // sent here instead, and the existing project further down yields 5.
  EXPECT_EQ(requests[7].body, R"({"expectedRevision":7,"segmentCount":1})");
  EXPECT_TRUE(clock.pauses_ms.empty());  // the completion answered "completed" already

  EXPECT_EQ(upload_result_json(*result),
            R"({"status":"completed","projectId":")" + pid + R"(","uploadedAssets":1,"totalAssets":1,)"
            R"("uploadedSteps":1,"totalSteps":1,"studioUrl":")" + h.service.base_url() + "/projects/" + pid +
                R"(/edit","localOriginalsDeleted":false,"lastError":null,"warnings":[]})");
  // The outbox stays after a success and names the finished recording. That is what lets a later
  // run of the same capture get by with reading the recording and the project.
  EXPECT_EQ(outbox_text(), "{\n  \"projectId\": \"" + pid + "\",\n  \"fingerprint\": \"" + fingerprint() +
                               "\",\n  \"recordingId\": \"rec_1\",\n  \"expectedRevision\": 7\n}");
  EXPECT_EQ(read_file(capture.folder / "video-upload-result.json"), upload_result_pretty_json(*result));
  // Nine requests share one handshake, so the client has to keep its connection open between them.
  // A client made anew for each request would fail here.
  EXPECT_EQ(h.service.tls_handshakes(), 1u);
}

TEST_F(VideoUploadTest, TracksAreCutIntoChunksOfEightMebibytesNumberedFromZeroPerTrack) {
  // The default replies describe a single clip. This capture yields three assets, screen and audio
  // of the first clip and screen of the second, but only two steps, so both replies must be
  // replaced for the verification to pass.
  script.completion_reply =
      R"({"status":"completed","segments":[],"result":{"assetIds":["a0","a1","a2"],"stepIds":["s0","s1"]}})";
  script.verification_project =
      R"({"assets":[{"id":"a0","kind":"video","producer":"windows.gdi"},{"id":"a1","kind":"audio","producer":"windows.wasapi"},)"
      R"({"id":"a2","kind":"video","producer":"windows.gdi"}],"steps":[{"id":"s0","source":{"kind":"video","screenVideoAssetId":"a0"}},)"
      R"({"id":"s1","source":{"kind":"video","screenVideoAssetId":"a2"}}]})";
  // One byte more than 8 MiB (8,388,608) gives a full chunk and a second one of a single byte. The
  // next clip has exactly 8 MiB and must end after one chunk, without an empty one behind it.
  capture.add_clip("a.mp4", 0, 1000, {1280, 720, true, 1000, 8'388'609});
  capture.add_clip("b.mp4", 1000, 2000, {1280, 720, false, 1000, 8'388'608});
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const std::string a = read_file(capture.clip_path("a.mp4"));
  const std::string b = read_file(capture.clip_path("b.mp4"));
  const std::string rec = recording_path();
  std::vector<std::pair<std::string, std::size_t>> chunks;
  std::vector<std::string> completions;
  for (const auto& r : h.service.requests()) {
    if (r.path().find("/chunks/") != std::string::npos) {
      chunks.emplace_back(r.path().substr(rec.size()), r.body.size());
      EXPECT_EQ(r.header("X-Chunk-SHA256"), platform::sha256_hex(r.body));
    }
    if (r.path().find("/segments/") != std::string::npos && r.path().ends_with("/complete")) completions.push_back(r.body);
    if (r.path().ends_with("/segments/0") && r.method == "PUT") {
      // Picture and sound sit in the same MP4 file, so both tracks announce the same length and
      // digest and the file is sent once for each. The audio entry differs in codec, MIME type,
      // producer and role, and has no width or height.
      EXPECT_NE(r.body.find(R"("tracks":[{"byteLength":8388609,)"), std::string::npos);
      EXPECT_NE(r.body.find(R"(,{"byteLength":8388609,"codec":"aac","durationMs":1000,"fileName":"a.mp4",)"
                            R"("mimeType":"audio/mp4","producer":"windows.wasapi","role":"system-audio","sha256":")" +
                            platform::sha256_hex(a) + R"(","timelineOffsetMs":0}])"),
                std::string::npos)
          << r.body;
    }
  }
  EXPECT_EQ(chunks, (std::vector<std::pair<std::string, std::size_t>>{
                        {"/segments/0/tracks/screen/chunks/0", 8'388'608},
                        {"/segments/0/tracks/screen/chunks/1", 1},
                        {"/segments/0/tracks/system-audio/chunks/0", 8'388'608},
                        {"/segments/0/tracks/system-audio/chunks/1", 1},
                        {"/segments/1/tracks/screen/chunks/0", 8'388'608}}));
  EXPECT_EQ(completions, (std::vector<std::string>{
                             R"({"tracks":[{"chunkCount":2,"role":"screen"},{"chunkCount":2,"role":"system-audio"}]})",
                             R"({"tracks":[{"chunkCount":1,"role":"screen"}]})"}));
  // Index 2 is the creation of the recording, after the project read and the project creation. It
  // declares system-audio for the recording as a whole, although only the first clip has sound.
  auto recording = h.service.requests()[2];
  EXPECT_NE(recording.body.find(R"("tracks":[{"role":"screen"},{"role":"system-audio"}])"), std::string::npos);
  // Assets are counted by track and not by clip: 2 + 1 = 3.
  EXPECT_EQ(result->total_assets, 3u);
}

// One state of the outbox and the server, with the exact requests that must follow. A stored
// revision saves reading and creating the project, a stored recording id saves creating the
// recording, and a recording that is already processed saves the segments and the completion.
struct ResumeCase {
  const char* name;
  bool with_revision;
  bool with_recording;
  bool recording_done;
  std::vector<std::string> lines;  // {P} project path, {R} recording path
};

TEST_F(VideoUploadTest, ALaterRunResumesByWhatTheOutboxHolds) {
  const std::vector<ResumeCase> cases = {
      {"project and fingerprint only", false, false, false,
       {"GET {P}", "POST /api/projects", "POST {P}/desktop-recordings", "GET {R}", "PUT {R}/segments/0",
        "PUT {R}/segments/0/tracks/screen/chunks/0", "POST {R}/segments/0/complete", "POST {R}/complete", "GET {P}"}},
      {"with a revision", true, false, false,
       {"POST {P}/desktop-recordings", "GET {R}", "PUT {R}/segments/0", "PUT {R}/segments/0/tracks/screen/chunks/0",
        "POST {R}/segments/0/complete", "POST {R}/complete", "GET {P}"}},
      {"with both, still uploading", true, true, false,
       {"GET {R}", "PUT {R}/segments/0", "PUT {R}/segments/0/tracks/screen/chunks/0", "POST {R}/segments/0/complete",
        "POST {R}/complete", "GET {P}"}},
      {"with both, processed", true, true, true, {"GET {R}", "GET {P}"}},
  };
  capture.add_clip("a.mp4", 0, 1000);
  // The outbox is accepted only if its fingerprint matches the plan, so this is taken once the
  // clip is in place, and the loop does not alter the capture afterwards.
  const std::string print = fingerprint();
  for (const ResumeCase& c : cases) {
    // A new service for each case starts with an empty request log, so the complete list of lines
    // can be compared.
    fakes::FakeCloudService service;
    RecordingServiceScript s;
    s.recording_completed = c.recording_done;
    service.set_handler(s.handler());
    http::CurlHttpClientFactory factory(http::CurlClientOptions{service.ca_bundle()});
    video::VideoOutbox stored{pid, print, std::nullopt, std::nullopt};
    if (c.with_revision) stored.expected_revision = 3;
    if (c.with_recording) stored.recording_id = "rec_1";
    ASSERT_TRUE(video::write_video_outbox(h.files, held_capture_folder(), stored));
    auto plan = video::plan_video_upload(h.files, capture.folder.string());
    video::VideoUploadServices services{&factory, &h.files, &clock};
    auto result = video::upload_video_capture(services, std::move(*plan), StoredCredential{service.base_url(), "t", "t"},
                                              std::nullopt);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
      // A line holds at most one placeholder of each kind, so a single replacement is enough. The
      // 3 is the length of "{P}" and "{R}".
      if (auto at = line.find("{P}"); at != std::string::npos) line.replace(at, 3, project_path());
      if (auto at = line.find("{R}"); at != std::string::npos) line.replace(at, 3, recording_path());
      expected.push_back(line);
    }
    EXPECT_EQ(service.request_lines(), expected) << c.name;
    // The completion is the last request but one, right before the verifying project read. It must
    // carry the stored 3, not the 7 a newly created project would give. The processed case sends
    // no completion and is left out.
    if (c.with_revision && !c.recording_done) {
      EXPECT_EQ(service.requests()[service.requests().size() - 2].body, R"({"expectedRevision":3,"segmentCount":1})")
          << c.name;
    }
  }
}

TEST_F(VideoUploadTest, SegmentsThatAreUploadedAlreadyGetNoChunks) {
  capture.add_clip("a.mp4", 0, 1000);
  // The service says it already has this segment, so its chunks and its own completion are both
  // skipped. That puts the completion of the recording at index 5, straight after the segment's
  // PUT at index 4.
  script.segment_reply = R"({"status":"completed"})";
  ASSERT_TRUE(run().has_value());
  for (const std::string& line : h.service.request_lines()) EXPECT_EQ(line.find("/chunks/"), std::string::npos);
  EXPECT_EQ(h.service.request_lines()[5], "POST " + recording_path() + "/complete");
}

TEST_F(VideoUploadTest, AStoredOutboxBindsLaterRunsToItsProjectAndRecordingFiles) {
  capture.add_clip("a.mp4", 0, 1000);
  const std::string changed = "업로드를 시작한 뒤 녹화 파일 또는 대상 프로젝트가 변경되었습니다. 원본은 보관됩니다.";
  struct Case {
    const char* name;
    video::VideoOutbox stored;
    std::optional<ImportTarget> target;
    std::string message;
  };
  // The form of an id is judged before it is compared: "target.9" also differs from the stored
  // project, yet the error is about the id. A stored project id gets no such message; "bad id"
  // simply fails to match the planned project. A bad recording id is reported only here, where
  // project and fingerprint match.
  const std::vector<Case> cases = {
      {"another fingerprint", {pid, std::string(64, '0'), {}, {}}, std::nullopt, changed},
      {"another target", {pid, fingerprint(), {}, {}}, ImportTarget{"target-9", 4}, changed},
      {"a stored project id no path can carry", {"bad id", fingerprint(), {}, {}}, std::nullopt, changed},
      {"a malformed recording id", {pid, fingerprint(), "rec/1", 3}, std::nullopt,
       "저장된 업로드 녹화 ID가 올바르지 않습니다."},
      {"a malformed target id", {pid, fingerprint(), {}, {}}, ImportTarget{"target.9", 4}, "대상 프로젝트 ID가 올바르지 않습니다."},
  };
  for (const Case& c : cases) {
    // The outbox is replaced before each run, so no case depends on what the one before it left in
    // the folder.
    ASSERT_TRUE(video::write_video_outbox(h.files, held_capture_folder(), c.stored));
    auto result = run(c.target);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), (CloudError{"invalid_video_capture", c.message, false})) << c.name;
  }
  // The refusals come from comparing local data alone, so even the first project read must not
  // have been sent.
  EXPECT_TRUE(h.service.requests().empty());
}

TEST_F(VideoUploadTest, AnExistingProjectMustShowTheSameSourceAndViewport) {
  capture.add_clip("a.mp4", 0, 1000);
  script.project_read_status = 200;
  // Everything matches except the spelling of one number: 1.0 is not taken as equal to the 1 of
  // the capture. The accepted body below has the integer, other key orders and an extra key "x",
  // which do not matter.
  script.project_read_body = R"({"source":{"kind":"desktop","platform":"windows","targetKind":"window"},)"
                             R"("viewport":{"cssHeight":720,"cssWidth":1280,"devicePixelRatio":1.0}})";
  auto refused = run();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "기존 프로젝트와 영상 녹화의 화면 크기 또는 출처가 다릅니다.");
  // The run stops at the project read, with nothing created or changed on the service.
  EXPECT_EQ(h.service.request_lines().size(), 1u);

  // Makes the second run a first run again, whatever the refused one stored.
  std::filesystem::remove(capture.folder / "video-outbox.json");
  script.project_read_body = R"({"viewport":{"devicePixelRatio":1,"cssWidth":1280,"cssHeight":720},)"
                             R"("source":{"targetKind":"window","platform":"windows","kind":"desktop"},"x":1})";
  auto accepted = run();
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  // The revision of the project that was read is kept in the outbox, here 5, instead of the 7 that
  // a creation gives.
  EXPECT_NE(outbox_text().find("\"expectedRevision\": 5"), std::string::npos);
}

TEST_F(VideoUploadTest, AnImportTargetIsCreatedEvenWhenItsProjectReadSucceeds) {
  capture.add_clip("a.mp4", 0, 1000);
  script.project_read_status = 200;
  pid = "target-9";
  auto result = run(ImportTarget{"target-9", 41});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto requests = h.service.requests();
  EXPECT_EQ(requests[0].path(), "/api/projects/target-9");
  EXPECT_EQ(requests[1].path(), "/api/projects");
  // The body names two projects: the capture's own under id and the one to import into under
  // targetProjectId, together with the revision the target is expected to have. The upload then
  // belongs to the target, as the returned project id shows.
  EXPECT_NE(requests[1].body.find(R"("expectedRevision":41,"id":"project-6f1c2d3e",)"), std::string::npos);
  EXPECT_NE(requests[1].body.find(R"("targetProjectId":"target-9")"), std::string::npos);
  EXPECT_EQ(result->project_id, "target-9");
}

TEST_F(VideoUploadTest, ProjectFailuresKeepTheirCodes) {
  capture.add_clip("a.mp4", 0, 1000);
  script.project_read_status = 500;
  // A server error on the project read ends the run as a retryable failure. It must not be taken
  // for a missing project, which would lead to a creation.
  auto read_failed = run();
  EXPECT_EQ(read_failed.error().code, "video_project_failed");
  EXPECT_TRUE(read_failed.error().retryable);
  script.project_read_status = 200;
  script.project_read_body = "not json";
  // The failed run stored no revision, so this one reads the project again. Status 200 with a body
  // that is not JSON gives the same code as in the request tests.
  EXPECT_EQ(run().error().code, "network_unavailable");
}

TEST_F(VideoUploadTest, ThePollPausesGrowToThreeSecondsAndStopAfterTheWindow) {
  capture.add_clip("a.mp4", 0, 1000);
  // A segment whose error is null has not failed, so this reply has to lead into the polling and
  // not to a processing error.
  script.completion_reply = R"({"status":"processing","segments":[{"error":null}]})";
  script.poll_replies = {R"({"status":"processing","segments":[]})"};
  // The first pause ends 1.5 s late, so a later check falls on 300 s exactly.
  clock.extra_on_first_pause = 1500ms;
  // More replies than the 103 expected pauses, so the time limit ends the run and not the end of
  // the script. The status "queued" is waited on just like "processing".
  for (int k = 0; k < 200; ++k) script.poll_replies.push_back(R"({"status":"queued","segments":[]})");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (CloudError{"video_processing",
                                        "서버에서 영상을 처리 중입니다. 잠시 후 다시 업로드를 누르면 이어서 확인합니다. 원본은 보관됩니다.",
                                        true}));
  // The pause doubles from 300 ms, and the step after 2400 would be 4800, so it is capped at 3000
  // from there on.
  std::vector<std::int64_t> expected{300, 600, 1200, 2400};
  // 1.5 s + 4.5 s, then 98 pauses of 3 s reach 300 s, which still polls once more.
  for (int k = 0; k < 99; ++k) expected.push_back(3000);
  EXPECT_EQ(clock.pauses_ms, expected);
  std::size_t polls = 0;
  for (const std::string& line : h.service.request_lines()) polls += line == "GET " + recording_path();
  // There is one poll after each pause. The additional read of the same path is the one made
  // before the first segment.
  EXPECT_EQ(polls, 1 + expected.size());
}

TEST_F(VideoUploadTest, APollThatCompletesIsVerified) {
  capture.add_clip("a.mp4", 0, 1000);
  // The default completion is saved before it is overwritten, so that a poll can deliver it later.
  std::string done = script.completion_reply;
  script.completion_reply = R"({"status":"processing","segments":[]})";
  script.poll_replies = {R"({"status":"uploading","segments":[]})", done};
  ASSERT_TRUE(run().has_value());
  // Two replies take two pauses. The read of the recording before the segments therefore uses up
  // none of the poll replies; otherwise the run would finish after 300 ms.
  EXPECT_EQ(clock.pauses_ms, (std::vector<std::int64_t>{300, 600}));
}

// script changes the default replies before the service starts using them. error is compared as a
// whole, so code, text and the retryable flag must all match.
struct FailureCase {
  const char* name;
  std::function<void(RecordingServiceScript&)> script;
  CloudError error;
};

TEST_F(VideoUploadTest, EachFailureOfTheServiceHasItsOwnText) {
  auto invalid = [](std::string m) { return CloudError{"invalid_video_capture", std::move(m), false}; };
  // The cases also fix the order of the checks. A missing status is reported first. For an
  // unfinished recording its own error comes before the segment list, as the second case has no
  // list and still reports a processing error. A completed answer needs no segment list, but must
  // have assetIds, then stepIds, then the right counts. A message that is absent or not a string,
  // such as 5, is replaced by a general text.
  const std::vector<FailureCase> cases = {
      {"recording error with a message",
       [](auto& s) { s.completion_reply = R"({"status":"failed","error":{"message":"코덱 오류"},"segments":[]})"; },
       invalid("영상 처리 실패: 코덱 오류. 원본은 보관됩니다.")},
      {"recording error without one", [](auto& s) { s.completion_reply = R"({"status":"failed","error":{}})"; },
       invalid("영상 처리 실패: 서버 처리 오류. 원본은 보관됩니다.")},
      {"segment error", [](auto& s) { s.completion_reply = R"({"status":"x","segments":[{},{"error":{"message":5}}]})"; },
       invalid("영상 처리 실패: 클립 처리 오류. 원본은 보관됩니다.")},
      {"no segment list", [](auto& s) { s.completion_reply = R"({"status":"x"})"; }, invalid("서버 장면 목록이 없습니다.")},
      {"no status", [](auto& s) { s.completion_reply = R"({"state":"completed"})"; },
       invalid("서버 응답의 status 필드가 없습니다.")},
      {"no recording id", [](auto& s) { s.recording_id_reply = R"({"id":"rec_1"})"; },
       invalid("서버 응답의 recordingId 필드가 없습니다.")},
      {"malformed recording id", [](auto& s) { s.recording_id_reply = R"({"recordingId":"rec 1"})"; },
       invalid("서버 녹화 ID가 올바르지 않습니다.")},
      {"no asset list", [](auto& s) { s.completion_reply = R"({"status":"completed","result":{"stepIds":[]}})"; },
       invalid("완료 응답에 영상 목록이 없습니다.")},
      {"no result at all", [](auto& s) { s.completion_reply = R"({"status":"completed"})"; },
       invalid("완료 응답에 영상 목록이 없습니다.")},
      {"no step list", [](auto& s) { s.completion_reply = R"({"status":"completed","result":{"assetIds":["a0"]}})"; },
       invalid("완료 응답에 장면 목록이 없습니다.")},
      {"counts differ",
       [](auto& s) { s.completion_reply = R"({"status":"completed","result":{"assetIds":["a0","a1"],"stepIds":["s0"]}})"; },
       invalid("서버에 반영된 영상/장면 수가 일치하지 않습니다. 원본은 보관됩니다.")},
      {"asset of another producer",
       [](auto& s) {
         // The id a0 matches the completion, but the producer does not. The assets are checked
         // before the steps, so the empty step list is not what gets reported.
         s.verification_project = R"({"assets":[{"id":"a0","kind":"video","producer":"macos.screencapturekit"}],"steps":[]})";
       },
       invalid("프로젝트에서 업로드한 영상을 확인하지 못했습니다.")},
      {"asset id as digits of a number",
       [](auto& s) {
         // The number 7 and the string "7" are different ids. The test on numeric ids below shows
         // that 7 does match 7.
         s.completion_reply = R"({"status":"completed","result":{"assetIds":[7],"stepIds":["s0"]}})";
         s.verification_project = R"({"assets":[{"id":"7","kind":"video","producer":"windows.gdi"}],"steps":[]})";
       },
       invalid("프로젝트에서 업로드한 영상을 확인하지 못했습니다.")},
      {"scene pointing elsewhere",
       [](auto& s) {
         // The asset is found, and so is step s0, but the step refers to a9 and not to the
         // uploaded a0.
         s.verification_project = R"({"assets":[{"id":"a0","kind":"video","producer":"windows.gdi"}],)"
                                  R"("steps":[{"id":"s0","source":{"kind":"video","screenVideoAssetId":"a9"}}]})";
       },
       invalid("프로젝트에서 업로드한 영상 장면을 확인하지 못했습니다.")},
  };
  capture.add_clip("a.mp4", 0, 1000);
  for (const FailureCase& c : cases) {
    fakes::FakeCloudService service;
    RecordingServiceScript s;
    c.script(s);
    service.set_handler(s.handler());
    http::CurlHttpClientFactory factory(http::CurlClientOptions{service.ca_bundle()});
    // An outbox from the previous case could hold a recording id. The run would then resume that
    // recording and skip the creation whose reply some cases replace.
    std::filesystem::remove(capture.folder / "video-outbox.json");
    capture.write();
    auto plan = video::plan_video_upload(h.files, capture.folder.string());
    video::VideoUploadServices services{&factory, &h.files, &clock};
    auto result = video::upload_video_capture(services, std::move(*plan), StoredCredential{service.base_url(), "t", "t"},
                                              std::nullopt);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // The result file stands for a completed upload, so a failed run must not write one.
    EXPECT_FALSE(std::filesystem::exists(capture.folder / "video-upload-result.json")) << c.name;
  }
}

TEST_F(VideoUploadTest, NumericAssetIdsMatchTheSameNumber) {
  capture.add_clip("a.mp4", 0, 1000);
  // Both the asset and the step are identified by numbers, and the step's reference to its asset
  // is a number as well, so each comparison is made between numbers.
  script.completion_reply = R"({"status":"completed","result":{"assetIds":[7],"stepIds":[8]}})";
  script.verification_project = R"({"assets":[{"id":7,"kind":"video","producer":"windows.gdi"}],)"
                                R"("steps":[{"id":8,"source":{"kind":"video","screenVideoAssetId":7}}]})";
  ASSERT_TRUE(run().has_value());
}

TEST_F(VideoUploadTest, AClipChangedAfterThePlanStopsTheRunBeforeItsChunks) {
  capture.add_clip("a.mp4", 0, 1000);
  capture.write();
  // The steps of run() are spelled out here because the file has to change between planning and
  // uploading; run() would plan only after the change.
  auto plan = video::plan_video_upload(h.files, capture.folder.string());
  std::string bytes = read_file(capture.clip_path("a.mp4"));
  // Flipping one bit keeps the file size the same, so comparing lengths would not notice it. The
  // content itself has to be checked against the plan.
  bytes[30] = static_cast<char>(bytes[30] ^ 0x40);
  write_file(capture.clip_path("a.mp4"), bytes);
  video::VideoUploadServices services{&h.http, &h.files, &clock};
  auto result = video::upload_video_capture(services, std::move(*plan), credential(), std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "업로드 중 영상 파일이 변경되었습니다. 원본은 보관됩니다.");
  for (const std::string& line : h.service.request_lines()) EXPECT_EQ(line.find("/chunks/"), std::string::npos);
}

TEST_F(VideoUploadTest, ClickContextsFollowTheClipsTimeAndNames) {
  // The clip spans 1000 ms but its video lasts only 800. The click at 1999 lies 999 ms after the
  // start and is held to the last millisecond of the video, 799.
  capture.add_clip("a.mp4", 1000, 2000, {1280, 720, false, 800});
  capture.add_clip("b.mp4", 2000, 3000);
  // Adds a manifest entry under the name the next clip uses too. With the name shared, the click
  // at 4500 is not attached to a segment.
  capture.add_entry("c.mp4", 3000, 4000);
  capture.add_clip("c.mp4", 4000, 5000);
  capture.add_click(1999, 0.5, 0.5, std::string(300, 'x'));  // a: at its last millisecond
  capture.add_click(2000, -1.0, 0.5, "b");                     // b: exactly at its start
  capture.add_click(4500, 0.5, 0.5, "c");                      // c: its name is used twice
  // Only the segment bodies matter here; the script verifies one clip, not three.
  (void)run();
  const std::vector<std::string> segments = segment_bodies();
  ASSERT_EQ(segments.size(), 3u);
  // The label of 300 letters is cut to 240; the closing quote in the expected text proves that
  // nothing follows them.
  EXPECT_NE(segments[0].find(R"({"boundary":"click","click":{"clickAtMs":799,"label":")" + std::string(240, 'x') + "\""),
            std::string::npos) << segments[0];
  // A click exactly at the start belongs to the clip at 0 ms, and the position -1.0 is raised to
  // 0.0.
  EXPECT_NE(segments[1].find(R"({"boundary":"click","click":{"clickAtMs":0,"label":"b","normalizedX":0.0,)"),
            std::string::npos) << segments[1];
  EXPECT_NE(segments[1].find(R"("clientSegmentId":"clip-1")"), std::string::npos);
  // A segment without a click says "stop" and has no click object: clientSegmentId follows
  // directly after boundary.
  EXPECT_TRUE(segments[2].starts_with(R"({"boundary":"stop","clientSegmentId":"clip-2",)")) << segments[2];
}

// A scroll opened the first clip, and a click closed it and opened the next at
// one moment: the spans touch there, and the click goes with the clip it
// opened alone.
TEST_F(VideoUploadTest, AClickThatClosesOneClipAndOpensTheNextGoesWithTheNextOnly) {
  capture.add_clip("clip-0001-scroll.mp4", 1000, 2400);
  capture.add_clip("clip-0002-click.mp4", 2400, 3800);
  capture.add_click(1000, 0.5, 0.5, "목록");
  // Turns the step just added into a scroll. It lies at the start of the first clip, where a click
  // would have been attached, so the "stop" below shows that a scroll is not.
  capture.manifest.steps.back().step_type = capture_records::NativeStepType::Scroll;
  // 2400 is the end of the first clip and the start of the second. The end does not belong to a
  // span, so the click falls at 2400 - 2400 = 0 ms of the second clip.
  capture.add_click(2400, 0.25, 0.75, "다음");
  (void)run();
  const std::vector<std::string> segments = segment_bodies();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_TRUE(segments[0].starts_with(R"({"boundary":"stop","clientSegmentId":"clip-0",)")) << segments[0];
  EXPECT_NE(segments[1].find(R"({"boundary":"click","click":{"clickAtMs":0,"label":"다음",)"), std::string::npos)
      << segments[1];
}

// ---- the command ----

struct VideoCommandTest : VideoUploadTest {
  // Created in SetUp because it needs the address of the running service. Its upload service gets
  // the fixture's clock, so polling in a command does not wait in real time.
  std::shared_ptr<CloudConnectionManager> manager;
  void SetUp() override {
    VideoUploadTest::SetUp();
    manager = std::make_shared<CloudConnectionManager>(CloudServices{h.service.base_url(), &h.http, &h.credentials, &h.files},
                                                       h.runtime, std::make_shared<video::VideoUploadService>(clock));
  }
  // The manager answers through a callback; the promise turns that into a plain return value.
  // get() blocks until the callback has run, which keeps the captured promise alive until then.
  // The callback must come exactly once: without it the test would hang, and a second set_value
  // would throw.
  commands::CloudResult<commands::JsonText> command(bool allow_partial) {
    capture.write();
    std::promise<commands::CloudResult<commands::JsonText>> answered;
    manager->upload_video_capture(capture.folder.string(), allow_partial,
                                  [&answered](commands::CloudResult<commands::JsonText> r) { answered.set_value(std::move(r)); });
    return answered.get_future().get();
  }
  // Writes the import target straight into the manager's connection record. The two parts are
  // separate optionals, so a test can also set up half a target.
  void set_target(std::optional<std::string> id, std::optional<std::uint64_t> revision) {
    manager->state()->with_record([&](ConnectionRecord& r) {
      r.target_project_id = id;
      r.expected_revision = revision;
    });
  }
  std::string snapshot() { return manager->snapshot().text; }
};

TEST_F(VideoCommandTest, RefusalsComeInTheirOrderBeforeAnyRequest) {
  // No credential is stored in this test, yet the first two refusals are about the capture, so the
  // login is checked last. Consent to a partial upload does not help when there is no clip at all.
  auto empty = command(true);
  EXPECT_EQ(empty.error(), (CloudError{"invalid_video_capture", "재생 가능한 영상 클립이 없습니다. 원본은 보관됩니다.", false}));
  capture.add_clip("a.mp4", 0, 1000);
  // The second entry reuses the name of the first clip, which is enough to make the capture
  // partial and to require consent.
  capture.add_entry("a.mp4", 1000, 2000);
  auto partial = command(false);
  EXPECT_EQ(partial.error(),
            (CloudError{"partial_video_capture",
                        "누락되거나 손상된 클립이 있습니다. 정상 클립만 업로드할지 먼저 확인해 주세요. 원본은 보관됩니다.", false}));
  // Being refused for want of a login must leave the connection state as it was, so the snapshot
  // is compared before and after.
  const std::string before = snapshot();
  auto no_login = command(true);
  EXPECT_EQ(no_login.error(), (CloudError{"login_required", "Larkpin 계정을 먼저 연결해 주세요.", false}));
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(h.service.requests().empty());
}

TEST_F(VideoCommandTest, APartialUploadWithConsentCarriesThePlansWarnings) {
  h.store_credential();
  capture.add_clip("a.mp4", 0, 1000);
  capture.add_entry("gone.mp4", 1000, 2000);
  auto result = command(true);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The entry without a file still counts as a step of the capture, so the total is 2 although one
  // clip is uploaded. The warning numbers clips from one, hence 2 for the second entry.
  EXPECT_NE(result->text.find(R"("totalSteps":2,)"), std::string::npos);
  EXPECT_NE(result->text.find(R"("warnings":["클립 2 (gone.mp4): 영상 파일 없음"])"), std::string::npos);
}

TEST_F(VideoCommandTest, ARefusedTokenIsForgottenWhileTheImportTargetStays) {
  h.store_credential();
  set_target("target-9", 4);
  capture.add_clip("a.mp4", 0, 1000);
  // The first request is already refused, so the run cannot get past it and no recording is
  // created.
  script.answer_everything = fakes::FakeCloudAnswer{401, {}, ""};
  auto result = command(false);
  EXPECT_EQ(result.error().code, "login_required");
  auto stored = h.credentials.get(kCredentialService, kCloudTokenAccount);
  // Two layers: the outer value says that reading the credential store worked, the inner one
  // whether a token is there. Only the token may be gone.
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value());
  const std::string view = snapshot();
  EXPECT_NE(view.find(R"("status":"disconnected")"), std::string::npos);
  // The import target survives the lost login, so it is still set when the account is connected
  // again.
  EXPECT_NE(view.find(R"("targetProjectId":"target-9","expectedRevision":4)"), std::string::npos);
}

TEST_F(VideoCommandTest, ASuccessClearsTheImportTargetAndAnIncompleteOneIsNoTarget) {
  h.store_credential();
  // An id without a revision does not make a target. The upload goes to the capture's own project,
  // as the path of the first request shows.
  set_target("target-9", std::nullopt);
  capture.add_clip("a.mp4", 0, 1000);
  auto result = command(false);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(h.service.requests()[0].path(), project_path());
  // The success clears the record even though the half target was not used for the upload.
  EXPECT_NE(snapshot().find(R"("targetProjectId":null,"expectedRevision":null)"), std::string::npos);
}

TEST_F(VideoCommandTest, InspectionAnswersCountsAndWarnings) {
  capture.add_clip("a.mp4", 0, 1000);
  capture.add_entry("gone.mp4", 1000, 2000);
  capture.write();
  // Inspection returns its answer directly, without a callback, and works with no credential
  // stored. It counts both entries but only the one with a file as uploadable.
  auto inspected = manager->inspect_video_capture_folder(capture.folder.string());
  ASSERT_TRUE(inspected.has_value());
  EXPECT_EQ(inspected->text, R"({"totalClips":2,"uploadableClips":1,"warnings":["클립 2 (gone.mp4): 영상 파일 없음"]})");
}

}  // namespace
}  // namespace larkpin::cloud::testing
