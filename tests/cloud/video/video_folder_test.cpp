// The video commands hold the capture folder they were given from their
// first read on: a link at any of its files or at its clips folder is never
// followed, and a capture swapped for a link to another one while a command
// runs is neither read, written nor answered for.

#include <gtest/gtest.h>

#include <future>

#include "cloud/video/video_command.h"
#include "cloud/video/video_plan.h"
#include "cloud/video/video_state_files.h"
#include "fake_poll_clock.h"
#include "folder_watch.h"
#include "recording_service_script.h"
#include "video_capture_fixture.h"

namespace larkpin::cloud::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClip = "clip-0000-click.mp4";
constexpr const char* kLinkRefused = "local_io_failed: Too many levels of symbolic links (os error 40)";
constexpr const char* kOneClip = R"({"totalClips":1,"uploadableClips":1,"warnings":[]})";

// The video commands as the program composes them, over a fake service of
// their own, reading and writing through the harness's file system.
struct VideoRoad {
  fakes::FakeCloudService service;
  RecordingServiceScript script;
  FakePollClock clock;
  http::CurlHttpClientFactory http{http::CurlClientOptions{service.ca_bundle()}};
  std::function<void(const fakes::FakeCloudRequest&)> on_request;
  std::shared_ptr<CloudConnectionManager> manager;

  explicit VideoRoad(CloudHarness& h) {
    service.set_handler([this, answer = script.handler()](const fakes::FakeCloudRequest& r) {
      if (on_request) on_request(r);
      return answer(r);
    });
    manager = std::make_shared<CloudConnectionManager>(
        CloudServices{service.base_url(), &http, &h.credentials, &h.client_files}, h.runtime,
        std::make_shared<video::VideoUploadService>(clock));
    h.credentials.put(kCredentialService, kCloudTokenAccount,
                      credential_json(StoredCredential{service.base_url(), "tok_secret", "tok_"}));
  }

  // The inspection's text, or "code: message".
  std::string inspect(const fs::path& folder) {
    auto inspected = manager->inspect_video_capture_folder(folder.string());
    return inspected ? inspected->text : inspected.error().code + ": " + inspected.error().message;
  }
  // "ok", or "code: message"; a partial upload is consented to.
  std::string upload(const fs::path& folder) {
    std::promise<commands::CloudResult<commands::JsonText>> answered;
    manager->upload_video_capture(folder.string(), true, [&answered](commands::CloudResult<commands::JsonText> r) {
      answered.set_value(std::move(r));
    });
    auto result = answered.get_future().get();
    return result ? std::string("ok") : result.error().code + ": " + result.error().message;
  }
  // The bytes the chunks of the screen track carried, in order.
  std::string screen_bytes_sent() const {
    std::string bytes;
    for (const auto& r : service.requests()) {
      if (r.path().find("/tracks/screen/chunks/") != std::string::npos) bytes += r.body;
    }
    return bytes;
  }
};

struct VideoFolderTest : ::testing::Test {
  CloudHarness h;
  fs::path root = make_temp_dir("video-folder");
  fs::path outside = root / "outside";
  VideoCapture capture;
  VideoCapture other;

  void SetUp() override { make_captures(); }
  void TearDown() override {
    h.client_files.before_open_for_reading = nullptr;
    fs::remove_all(root);
  }

  // A capture of one clip; beside it another capture, of two clips of
  // another size and other bytes, with an outbox of its own; and a folder
  // outside both.
  void make_captures() {
    fs::remove_all(root);
    write_file(outside / "note.txt", "outside");
    capture = make_video_capture(root / "capture");
    capture.add_clip(kClip, 0, 1000);
    capture.write();
    other = make_video_capture(root / "other");
    other.manifest.title = "다른 녹화";
    other.add_clip(kClip, 0, 1000, {640, 480, true, 1500});
    other.add_clip("clip-0001-click.mp4", 1000, 2000, {640, 480});
    other.write();
    write_file(other.folder / video::kVideoOutboxFileName, R"({"other":true})");
  }
  // The capture's entry moved outside, a link to it left at its name.
  void move_outside(const fs::path& relative) {
    const fs::path moved = outside / relative.filename();
    fs::rename(capture.folder / relative, moved);
    fs::create_symlink(moved, capture.folder / relative);
  }
  // The user's `mv capture moved; ln -s other capture`.
  fs::path swap_for_link_to_other() {
    const fs::path moved = root / "moved";
    fs::rename(capture.folder, moved);
    fs::create_symlink(other.folder, capture.folder);
    return moved;
  }
};

struct LinkCase {
  const char* name;
  std::function<void(VideoFolderTest&)> place;
  std::string inspected;  // the inspection's text, or "code: message"
  std::string uploaded;   // "ok", or "code: message"
};

TEST_F(VideoFolderTest, ALinkAtAnyOfTheCapturesFilesIsNeverFollowed) {
  const std::string clip_outside =
      R"({"totalClips":1,"uploadableClips":0,"warnings":["클립 1 (clip-0000-click.mp4): 녹화 폴더 밖의 파일"]})";
  const std::string no_clip = "invalid_video_capture: 재생 가능한 영상 클립이 없습니다. 원본은 보관됩니다.";
  const std::vector<LinkCase> cases = {
      {"manifest-v1.json to a copy outside", [](VideoFolderTest& t) { t.move_outside("manifest-v1.json"); },
       kLinkRefused, kLinkRefused},
      {"clips.json to a copy outside", [](VideoFolderTest& t) { t.move_outside("clips.json"); }, kLinkRefused,
       kLinkRefused},
      {"video-outbox.json to the fresh outbox of this capture outside",
       [](VideoFolderTest& t) {
         auto plan = video::plan_video_upload(t.h.files, t.capture.folder.string());
         ASSERT_TRUE(plan.has_value()) << plan.error().message;
         write_file(t.capture.folder / video::kVideoOutboxFileName,
                    video::video_outbox_json({t.capture.manifest.project_id, plan->fingerprint, {}, {}}));
         t.move_outside(video::kVideoOutboxFileName);
       },
       kOneClip, kLinkRefused},
      {"video-upload-result.json to a file outside",
       [](VideoFolderTest& t) {
         write_file(t.capture.folder / video::kVideoUploadResultFileName, "{}");
         t.move_outside(video::kVideoUploadResultFileName);
       },
       kOneClip, "ok"},
      {"clips to a copy outside", [](VideoFolderTest& t) { t.move_outside("clips"); }, clip_outside, no_clip},
      {"a clip to another capture's clip",
       [](VideoFolderTest& t) {
         fs::remove(t.capture.clip_path(kClip));
         fs::create_symlink(t.other.clip_path(kClip), t.capture.clip_path(kClip));
       },
       clip_outside, no_clip},
      {"a clip to another clip of its own folder",
       [](VideoFolderTest& t) {
         t.capture.add_entry("clip-0001-click.mp4", 1000, 2000);
         t.capture.write_clip_index();
         fs::create_symlink(kClip, t.capture.clip_path("clip-0001-click.mp4"));
       },
       R"x({"totalClips":2,"uploadableClips":1,"warnings":["클립 2 (clip-0001-click.mp4): Too many levels of )x"
       R"x(symbolic links (os error 40)"]})x",
       "ok"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_captures();
    c.place(*this);
    for (const bool uploading : {false, true}) {
      SCOPED_TRACE(uploading ? "upload" : "inspect");
      VideoRoad road(h);
      const auto other_before = entries_of(other.folder);
      const auto outside_before = entries_of(outside);
      OpenWatch other_opens(other.folder);
      OpenWatch outside_opens(outside);
      EXPECT_EQ(uploading ? road.upload(capture.folder) : road.inspect(capture.folder),
                uploading ? c.uploaded : c.inspected);
      if (uploading && c.uploaded != "ok") {
        EXPECT_TRUE(road.service.requests().empty());
      }
      EXPECT_EQ(other_opens.opened(), std::vector<std::string>{});
      EXPECT_EQ(outside_opens.opened(), std::vector<std::string>{});
      EXPECT_EQ(entries_of(other.folder), other_before);
      EXPECT_EQ(entries_of(outside), outside_before);
    }
  }
}

// After the swap the upload goes on in the folder it opened: this capture's
// clip is what is sent and its state files are written there.
void expect_upload_stayed_in(const fs::path& moved, const VideoRoad& road) {
  EXPECT_EQ(road.screen_bytes_sent(), read_file(moved / "clips" / kClip));
  EXPECT_NE(read_file(moved / video::kVideoOutboxFileName).find(R"("recordingId": "rec_1")"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(moved / video::kVideoUploadResultFileName));
}

TEST_F(VideoFolderTest, ACaptureSwappedForALinkToAnotherDuringTheUploadIsNeverWrittenThrough) {
  // The first request, the first chunk, the recording's completion.
  const std::vector<std::string> instants = {"", "/tracks/screen/chunks/0", "/desktop-recordings/rec_1/complete"};
  for (const std::string& instant : instants) {
    SCOPED_TRACE("at " + (instant.empty() ? std::string("the first request") : instant));
    make_captures();
    VideoRoad road(h);
    fs::path moved;
    road.on_request = [&](const fakes::FakeCloudRequest& r) {
      if (moved.empty() && r.path().ends_with(instant)) moved = swap_for_link_to_other();
    };
    const auto other_before = entries_of(other.folder);
    OpenWatch other_opens(other.folder);
    EXPECT_EQ(road.upload(capture.folder), "ok");
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(other_opens.opened(), std::vector<std::string>{});
    EXPECT_EQ(entries_of(other.folder), other_before);
    expect_upload_stayed_in(moved, road);
  }
}

TEST_F(VideoFolderTest, ACaptureSwappedForALinkToAnotherBetweenThePlansReadsIsNeverReadThrough) {
  // Before the manifest's read, before clips.json's, before the clip's.
  for (const bool uploading : {false, true}) {
    for (int at_read = 1; at_read <= 3; ++at_read) {
      SCOPED_TRACE(std::string(uploading ? "upload" : "inspect") + " swapped before read " + std::to_string(at_read));
      make_captures();
      VideoRoad road(h);
      int reads = 0;
      fs::path moved;
      h.client_files.before_open_for_reading = [&] {
        if (++reads == at_read) moved = swap_for_link_to_other();
      };
      const auto other_before = entries_of(other.folder);
      OpenWatch other_opens(other.folder);
      EXPECT_EQ(uploading ? road.upload(capture.folder) : road.inspect(capture.folder),
                uploading ? std::string("ok") : std::string(kOneClip));
      h.client_files.before_open_for_reading = nullptr;
      ASSERT_FALSE(moved.empty());
      EXPECT_EQ(other_opens.opened(), std::vector<std::string>{});
      EXPECT_EQ(entries_of(other.folder), other_before);
      if (uploading) {
        expect_upload_stayed_in(moved, road);
      }
    }
  }
}

}  // namespace
}  // namespace larkpin::cloud::testing
