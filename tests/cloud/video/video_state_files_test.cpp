// The state files of a video upload as bytes, the reading rules of the
// resume record, and how one recording request's answer is read.

#include <gtest/gtest.h>

#include "cloud/video/video_request.h"
#include "cloud/video/video_state_files.h"
#include "json/writer.h"
#include "video_capture_fixture.h"

namespace larkpin::cloud::testing {
namespace {

using video::VideoOutbox;

// Checks both state files down to their last byte and what several HTTP answers turn into. The
// first test works in memory, parsing text into VideoOutbox and writing it back; the second writes
// through an opened folder handle into a fresh temporary directory and reads the files from disk.
// The third sends requests one at a time to a local fake service whose handler is replaced before
// each send. The shared fingerprint has 64 characters, but the reader also takes shorter ones such
// as "f".
const std::string kPrint(64, 'f');

TEST(VideoOutboxFile, ReadsLenientlyAndWritesAllFourKeys) {
  auto minimal = json::from_text<VideoOutbox>(R"({"projectId":"p-1","fingerprint":")" + kPrint + R"("})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error().to_string();
  // The two missing keys read as nullopt, and the writer puts them back as null rather than
  // leaving them out, so the written file keeps a fixed shape.
  EXPECT_EQ(*minimal, (VideoOutbox{"p-1", kPrint, std::nullopt, std::nullopt}));
  EXPECT_EQ(video::video_outbox_json(*minimal), "{\n  \"projectId\": \"p-1\",\n  \"fingerprint\": \"" + kPrint +
                                                   "\",\n  \"recordingId\": null,\n  \"expectedRevision\": null\n}");
  EXPECT_EQ(video::video_outbox_json(VideoOutbox{"p-1", kPrint, "rec_9", 42}),
            "{\n  \"projectId\": \"p-1\",\n  \"fingerprint\": \"" + kPrint +
                "\",\n  \"recordingId\": \"rec_9\",\n  \"expectedRevision\": 42\n}");

  auto extra = json::from_text<VideoOutbox>(R"({"projectId":"p","extra":[1],"fingerprint":"f","recordingId":"r"})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(*extra, (VideoOutbox{"p", "f", "r", std::nullopt}));
  // An array is read by position in the order of the written keys, so 3 lands in
  // expected_revision. This form needs its four places: the three-element array below is refused,
  // whereas an object may leave out the optional keys.
  auto array_form = json::from_text<VideoOutbox>(R"(["p","f",null,3])");
  ASSERT_TRUE(array_form.has_value());
  EXPECT_EQ(array_form->expected_revision, 3u);

  // The revision must be a whole number from zero up, the recording id a string, and the
  // fingerprint present. An unknown key was skipped above, but a known key given twice is an error
  // instead of the last one winning.
  for (const char* broken : {R"({"projectId":"p","fingerprint":"f","expectedRevision":-1})",
                             R"({"projectId":"p","fingerprint":"f","expectedRevision":1.5})",
                             R"({"projectId":"p","fingerprint":"f","recordingId":7})", R"({"projectId":"p"})",
                             R"({"projectId":"p","fingerprint":"f","projectId":"q"})", R"(["p","f",null])"}) {
    EXPECT_FALSE(json::from_text<VideoOutbox>(broken).has_value()) << broken;
  }
}

TEST(VideoOutboxFile, WritesLeaveOnlyTheTargetWithoutFinalLineFeed) {
  auto dir = make_temp_dir("video-state");
  platform::PosixFileSystem files;
  const platform::FolderRoot folder = *files.open_folder(dir);
  ASSERT_TRUE(video::write_video_outbox(files, folder, VideoOutbox{"p", kPrint, {}, 1}));
  CloudUploadResult result;
  result.project_id = "p";
  result.uploaded_assets = result.total_assets = 2;
  result.uploaded_steps = 1;
  result.total_steps = 2;
  result.studio_url = "https://service.test/projects/p/edit";
  result.warnings = {"클립 2 (b.mp4): 영상 파일 없음"};
  ASSERT_TRUE(video::write_video_upload_result(files, folder, result));
  EXPECT_EQ(read_file(dir / "video-upload-result.json"),
            "{\n  \"status\": \"completed\",\n  \"projectId\": \"p\",\n  \"uploadedAssets\": 2,\n  \"totalAssets\": 2,\n"
            "  \"uploadedSteps\": 1,\n  \"totalSteps\": 2,\n  \"studioUrl\": \"https://service.test/projects/p/edit\",\n"
            "  \"localOriginalsDeleted\": false,\n  \"lastError\": null,\n  \"warnings\": [\n"
            "    \"클립 2 (b.mp4): 영상 파일 없음\"\n  ]\n}");
  EXPECT_TRUE(read_file(dir / "video-outbox.json").ends_with("1\n}"));
  // directory_iterator gives no fixed order, hence the sort. A helper file left behind by a write
  // would show up here as a third name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"video-outbox.json", "video-upload-result.json"}));
  std::filesystem::remove_all(dir);
}

struct AnswerCase {
  int status;
  std::string body;
  std::string code;  // empty: the parsed body
  bool retryable = false;
};

TEST(VideoRequest, AnswersBecomeJsonDocumentsOrTheirErrors) {
  fakes::FakeCloudService service;
  http::CurlHttpClientFactory factory(http::CurlClientOptions{service.ca_bundle()});
  auto client = factory.make_client({90});
  // A 2xx status counts as success only if its body is one JSON document: the empty 204 and the
  // doubled {} {} become a retryable network_unavailable. Otherwise the status decides: 401 and
  // 403 ask for a login, 429 and 503 may be retried, 409 may not.
  const std::vector<AnswerCase> cases = {
      {200, "[]", ""},
      {201, R"( {"status":"uploading"} )", ""},
      {204, "", "network_unavailable", true},
      {200, "{} {}", "network_unavailable", true},
      {409, "conflict", "video_upload_failed", false},
      {503, "", "video_upload_failed", true},
      {429, "", "video_upload_failed", true},
      {401, "", "login_required", false},
      {403, "", "login_required", false},
  };
  for (const AnswerCase& c : cases) {
    service.set_handler([&c](const fakes::FakeCloudRequest&) { return fakes::FakeCloudAnswer{c.status, {}, c.body}; });
    platform::HttpRequest request;
    request.method = "GET";
    request.url = service.base_url() + "/api/projects/p/desktop-recordings/r";
    auto answer = video::send_video_request(*client, request);
    if (c.code.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.status << " " << answer.error().message;
      EXPECT_EQ(*answer, *json::parse_value(c.body));
    } else {
      ASSERT_FALSE(answer.has_value()) << c.status;
      EXPECT_EQ(answer.error().code, c.code) << c.status;
      EXPECT_EQ(answer.error().retryable, c.retryable) << c.status;
    }
  }
  auto conflict = [&] {
    service.set_handler([](const fakes::FakeCloudRequest&) { return fakes::FakeCloudAnswer{409, {}, "  busy \n"}; });
    platform::HttpRequest request;
    request.method = "GET";
    request.url = service.base_url() + "/x";
    return video::send_video_request(*client, request);
  }();
  // The status appears with its reason phrase, and the body is trimmed before it is appended: "
  // busy \n" ends as "busy".
  EXPECT_EQ(conflict.error().message, "Larkpin API 요청에 실패했습니다 (409 Conflict): busy");
}

}  // namespace
}  // namespace larkpin::cloud::testing
