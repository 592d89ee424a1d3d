// The plan of a video capture folder: which clips go, the warnings for
// those that do not, the refusals of the whole capture, the order, and the
// fingerprint that tells a later run whether anything changed.

#include <gtest/gtest.h>

#include "platform/file_io/sha256.h"
#include "base/uuid_text.h"
#include "cloud/still_validation.h"
#include "cloud/video/file_digest.h"
#include "cloud/video/reply_rules.h"
#include "cloud/video/video_plan.h"
#include "json/de.h"
#include "video_capture_fixture.h"

namespace larkpin::cloud::testing {
namespace {

using video::plan_video_upload;

// Each test gets its own capture under a temporary root, read through the real file system. The
// root is declared before the capture because members are initialized in that order and the
// capture's folder is built from it.
struct VideoPlanTest : ::testing::Test {
  platform::PosixFileSystem files;
  std::filesystem::path root = make_temp_dir("video-plan");
  VideoCapture capture = make_video_capture(root / "capture");

  void TearDown() override { std::filesystem::remove_all(root); }
  // Plans from what is on disk at this moment, so changes to the capture must be written before
  // the call.
  auto plan() { return plan_video_upload(files, capture.folder.string()); }
  // Writes the capture and returns its refusal as "code: message". If the plan unexpectedly
  // succeeds, the empty string returned also fails the caller's comparison.
  std::string refusal() {
    capture.write();
    auto p = plan();
    EXPECT_FALSE(p.has_value());
    return p ? std::string() : p.error().code + ": " + p.error().message;
  }
};

TEST_F(VideoPlanTest, EmptyClipListPlansNothingAndInspectsAsZeros) {
  capture.write();
  auto p = plan();
  // A capture without clips is a valid plan with zero counts; refusing it is not the plan's task.
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->total_clips, 0u);
  EXPECT_EQ(p->uploadable_clips, 0u);
  EXPECT_TRUE(p->warnings.empty());
  EXPECT_EQ(video::inspect_video_capture_folder(files, capture.folder.string()),
            std::string(R"({"totalClips":0,"uploadableClips":0,"warnings":[]})"));
}

TEST_F(VideoPlanTest, ReusedNameLeavesTheEarlierEntryOutAndFlagsTheLastOne) {
  capture.add_clip("clip-0001-click.mp4", 0, 1000);
  capture.add_clip("clip-0002-click.mp4", 1000, 2000);
  // The third entry reuses the first one's name without a new file, as only one file can exist
  // under that name. The file is credited to the last entry, starting at 2000, and the entry
  // starting at 0 is left out. All three still count in total_clips, but two clips are planned.
  capture.add_entry("clip-0001-click.mp4", 2000, 3000);
  capture.write();
  auto p = plan();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->total_clips, 3u);
  ASSERT_EQ(p->clips.size(), 2u);
  EXPECT_EQ(p->clips[0].clip.file_name, "clip-0002-click.mp4");
  EXPECT_EQ(p->clips[0].name, video::ClipName::Unique);
  EXPECT_EQ(p->clips[1].clip.start_ms, 2000u);
  EXPECT_EQ(p->clips[1].name, video::ClipName::Duplicate);
  EXPECT_EQ(p->warnings, (std::vector<std::string>{
                             "클립 1: 이전 앱에서 파일명을 재사용해 원본을 확인할 수 없습니다.",
                             "clip-0001-click.mp4: 남아 있는 영상은 업로드하지만, 중복된 파일명 때문에 원래 클릭과의 연결은 "
                             "복원하지 않습니다."}));
}

// A bad name is treated differently from a bad file: it refuses the capture as a whole, where an
// unusable file only costs its own clip.
TEST_F(VideoPlanTest, FileNamesThatAreNoBareMp4NameRefuseTheWholePlan) {
  for (const char* name : {"sub/clip.mp4", "..\\clip.mp4", "C:clip.mp4", "clip.MP4", "clip.mp4/", "..", "a.m",
                           "/abs.mp4", "\\\\server\\share.mp4", "x:.mp4"}) {
    EXPECT_FALSE(video::is_bare_clip_file_name(name)) << name;
  }
  // The extension alone is enough of a name, and a colon after a digit is accepted, while "C:" and
  // "x:" above are refused as drive prefixes. The extension is matched by case, so "clip.MP4"
  // fails.
  for (const char* name : {".mp4", "clip-0000-click.mp4", "1:clip.mp4", "녹화.mp4"}) {
    EXPECT_TRUE(video::is_bare_clip_file_name(name)) << name;
  }
  // A good clip ahead of the bad name does not save the plan.
  capture.add_clip("clip-0000.mp4", 0, 10);
  capture.add_entry("..\\clip.mp4", 10, 20);
  EXPECT_EQ(refusal(), "invalid_video_capture: 클립 파일 경로가 올바르지 않습니다.");
}

TEST_F(VideoPlanTest, UnusableClipFilesBecomeWarningsAndThePlanGoesOn) {
  std::filesystem::path outside = root / "elsewhere.mp4";
  // The link's target is a valid MP4, so the clip can be turned down only for where it lies, not
  // for its content.
  write_file(outside, clip_bytes({}));
  capture.add_entry("absent.mp4", 0, 10);
  capture.add_entry("linked.mp4", 10, 20);
  std::filesystem::create_symlink(outside, capture.clip_path("linked.mp4"));
  capture.add_entry("broken.mp4", 20, 30);
  // File type and media data but no moov box, the state of a recording that was cut off before its
  // index was written.
  write_file(capture.clip_path("broken.mp4"), mp4::testing::file_type() + mp4::testing::media_data());
  capture.add_clip("good.mp4", 30, 40);
  capture.add_entry("folder.mp4", 40, 50);
  // A folder with a clip's name is reported just like a missing file.
  std::filesystem::create_directories(capture.clip_path("folder.mp4"));
  capture.write();
  auto p = plan();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->total_clips, 5u);
  EXPECT_EQ(p->uploadable_clips, 1u);
  ASSERT_EQ(p->warnings.size(), 4u);
  EXPECT_EQ(p->warnings[0], "클립 1 (absent.mp4): 영상 파일 없음");
  EXPECT_EQ(p->warnings[1], "클립 2 (linked.mp4): 녹화 폴더 밖의 파일");
  EXPECT_EQ(p->warnings[2], "클립 3 (broken.mp4): MP4 저장 미완료 (moov 없음)");
  // Warnings number clips by their place in the list, counted from 1 and including the good ones:
  // good.mp4 is fourth and silent, so folder.mp4 is clip 5.
  EXPECT_EQ(p->warnings[3], "클립 5 (folder.mp4): 영상 파일 없음");
  const video::PlannedClip& good = p->clips[0];
  // The planned path keeps the part below the capture folder separate from the whole path.
  EXPECT_EQ(good.file.path.relative, std::filesystem::path("clips/good.mp4"));
  EXPECT_EQ(good.file.path.whole(), capture.clip_path("good.mp4"));
  EXPECT_EQ(good.file.size_bytes, std::filesystem::file_size(capture.clip_path("good.mp4")));
  EXPECT_EQ(good.file.sha256, platform::sha256_hex(read_file(capture.clip_path("good.mp4"))));
  EXPECT_EQ(good.file.summary.width, 1280u);
}

TEST_F(VideoPlanTest, ClipsComeOutByStartTimeStableForEqualStarts) {
  capture.add_clip("c.mp4", 500, 600);
  capture.add_clip("a.mp4", 100, 200);
  capture.add_clip("b1.mp4", 300, 400);
  // Shares its start of 300 with b1.mp4 but ends earlier, at 350 against 400. It must still come
  // second, which shows that ties keep list order and are not broken by end time.
  capture.add_clip("b2.mp4", 300, 350);
  capture.write();
  auto p = plan();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  std::vector<std::string> order;
  for (const auto& c : p->clips) order.push_back(c.clip.file_name);
  EXPECT_EQ(order, (std::vector<std::string>{"a.mp4", "b1.mp4", "b2.mp4", "c.mp4"}));
}

TEST_F(VideoPlanTest, IntactClipsOfDifferentFrameSizesRefuseThePlan) {
  capture.add_clip("a.mp4", 0, 10, {1920, 1080});
  capture.add_clip("b.mp4", 10, 20, {1280, 720});
  // Both files are sound, so neither can be dropped with a warning; the mismatch concerns the
  // capture as a whole and refuses it.
  EXPECT_EQ(refusal(), "invalid_video_capture: 녹화 클립의 크기가 서로 다릅니다. 원본은 보관됩니다.");
}

TEST_F(VideoPlanTest, AFailedClipTakesNoPartInTheFrameSizeComparison) {
  capture.add_clip("a.mp4", 0, 10, {1920, 1080});
  capture.add_entry("b.mp4", 10, 20);
  // 640x480 would clash with the first clip's 1920x1080, but the codec is rejected, so this size
  // is never compared and the plan succeeds with one warning.
  write_file(capture.clip_path("b.mp4"), mp4::testing::movie_file({mp4::testing::video_track("mp4v", 640, 480)}));
  capture.write();
  auto p = plan();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->warnings, std::vector<std::string>{"클립 2 (b.mp4): 지원되지 않는 영상 코덱"});
}

TEST_F(VideoPlanTest, ManifestIdentityAndSourceAreChecked) {
  const std::string identity = "invalid_video_capture: 녹화 식별자가 올바르지 않습니다.";
  const std::string source = "invalid_video_capture: Windows 또는 macOS 창·화면 영상 녹화만 업로드할 수 있습니다.";
  struct Case {
    const char* name;
    // Applied to a fresh, valid manifest, so the change made here is the only reason for the
    // refusal.
    std::function<void(capture_records::NativeCaptureManifestV1&)> change;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"protocol 2", [](auto& m) { m.protocol_version = 2; }, identity},
      {"project id of 121", [](auto& m) { m.project_id = std::string(121, 'p'); }, identity},
      {"project id with a dot", [](auto& m) { m.project_id = "project.1"; }, identity},
      {"session id no UUID", [](auto& m) { m.session_id = "session-1"; }, identity},
      {"android device",
       [](auto& m) { m.source = capture_records::NativeSource::mirrored_device(capture_records::Platform::Android); },
       source},
      {"ios emulator", [](auto& m) { m.source = capture_records::NativeSource::emulator(capture_records::Platform::Ios); },
       source},
      {"desktop on ios",
       [](auto& m) {
         // Desktop capture is an accepted kind, but not together with this platform: kind and
         // platform are checked as a pair.
         m.source = capture_records::NativeSource::desktop(capture_records::Platform::Ios, capture_records::TargetKind::Window);
       },
       source},
  };
  for (const Case& c : cases) {
    // The case name doubles as the folder name, which keeps the captures apart.
    VideoCapture fresh = make_video_capture(root / c.name);
    c.change(fresh.manifest);
    fresh.write();
    auto p = plan_video_upload(files, fresh.folder.string());
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error().code + ": " + p.error().message, c.refusal) << c.name;
  }
  // The session id check accepts UUIDs without hyphens, in braces or with the urn:uuid: prefix,
  // and in upper case.
  for (const char* uuid : {"6F1C2D3E4A5B4C6D8E7F001122334455", "{6f1c2d3e-4a5b-4c6d-8e7f-001122334455}",
                           "urn:uuid:6f1c2d3e-4a5b-4c6d-8e7f-001122334455"}) {
    EXPECT_TRUE(is_uuid_text(uuid)) << uuid;
  }
  // One digit short in the last group, 11 instead of 12.
  EXPECT_FALSE(is_uuid_text("6f1c2d3e-4a5b-4c6d-8e7f-00112233445"));
}

TEST_F(VideoPlanTest, MissingOrMalformedFilesAreLocalFailures) {
  // Only the manifest is written, so clips.json is missing: unlike an empty list, that is a
  // failure, and a retryable one.
  capture.write_manifest();
  auto no_list = plan();
  ASSERT_FALSE(no_list.has_value());
  EXPECT_EQ(no_list.error().code, "local_io_failed");
  EXPECT_TRUE(no_list.error().retryable);
  // Valid JSON of the wrong shape, an object where the index is a bare array.
  write_file(capture.folder / "clips.json", R"({"clips":[]})");
  EXPECT_EQ(plan().error().code, "local_io_failed");
  // A complete empty array followed by stray text; the reader must consume the whole file, not
  // just the first value.
  write_file(capture.folder / "clips.json", "[] x");
  EXPECT_EQ(plan().error().code, "local_io_failed");
  write_file(capture.folder / "manifest-v1.json", R"({"protocolVersion":1})");
  EXPECT_EQ(plan().error().code, "local_io_failed");
}

TEST_F(VideoPlanTest, FingerprintFollowsClipBytesManifestAndWarningsButNotTheManifestsLayout) {
  capture.add_clip("a.mp4", 0, 1000);
  capture.write();
  const std::string first = plan()->fingerprint;
  // A SHA-256 written in hex has 64 digits.
  ASSERT_EQ(first.size(), 64u);
  // Planning again with nothing changed must give the same value, or a later run could not
  // recognize its own earlier upload.
  EXPECT_EQ(plan()->fingerprint, first);

  // The same manifest in another member order and white space.
  auto stored = json::parse_value(read_file(capture.folder / "manifest-v1.json"));
  // Parsing and rewriting the manifest changes its bytes but not its content, so the fingerprint
  // cannot come from the raw file text.
  write_file(capture.folder / "manifest-v1.json", "  " + json::to_compact_string(*stored) + "\n\n");
  EXPECT_EQ(plan()->fingerprint, first);

  std::string bytes = read_file(capture.clip_path("a.mp4"));
  // Flipping one bit leaves the file size alone, so only a digest of the content can notice.
  bytes[20] = static_cast<char>(bytes[20] ^ 1);
  write_file(capture.clip_path("a.mp4"), bytes);
  const std::string changed_clip = plan()->fingerprint;
  EXPECT_NE(changed_clip, first);

  capture.manifest.title = "다른 제목";
  capture.write_manifest();
  const std::string changed_title = plan()->fingerprint;
  // Each step is compared with the fingerprint just before it, so every single change has to move
  // the value by itself.
  EXPECT_NE(changed_title, changed_clip);

  // The new entry has no file and adds nothing to upload; what the plan gains is a warning and a
  // higher total.
  capture.add_entry("absent.mp4", 2000, 3000);
  capture.write_clip_index();
  EXPECT_NE(plan()->fingerprint, changed_title);
}

TEST_F(VideoPlanTest, FileDigestIsTheWholeContentAcrossReadBorders) {
  const platform::FolderRoot folder = *files.open_folder(root);
  // The sizes cover an empty file, then one byte below, exactly at and one byte above 64 KiB, and
  // finally 200001 bytes, which is three such blocks and 3393 bytes more. A reader that mishandles
  // an empty, full or partial last block gives a wrong digest for one of them.
  for (std::size_t size : {std::size_t{0}, std::size_t{65'535}, std::size_t{65'536}, std::size_t{65'537}, std::size_t{200'001}}) {
    std::string bytes(size, '\0');
    // Neighbouring bytes differ, so content shifted by a byte changes the digest: k = 1 gives 7919
    // >> 3 = 989, stored as its low byte, 221.
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 7919) >> 3);
    write_file(root / "digest.bin", bytes);
    EXPECT_EQ(video::hash_file_sha256(files, {folder, "digest.bin"}), platform::sha256_hex(bytes)) << size;
  }
  // A missing file is an error, distinct from the empty file above, which has a digest.
  EXPECT_EQ(video::hash_file_sha256(files, {folder, "none.bin"}).error().code, "local_io_failed");
}

TEST(VideoReplyRules, RecordingIdsAndReplyTexts) {
  // Letters, digits, underscore and hyphen are allowed, up to 120 characters; 121 is refused
  // below, as are the empty string, a dot, a space and non-ASCII letters.
  for (const std::string& ok : {std::string("a"), std::string("rec_01-X"), std::string(120, 'z')}) {
    EXPECT_TRUE(video::is_valid_recording_id(ok)) << ok;
  }
  for (const std::string& bad : {std::string(), std::string(121, 'z'), std::string("rec.1"), std::string("rec 1"),
                                 std::string("녹화")}) {
    EXPECT_FALSE(video::is_valid_recording_id(bad)) << bad;
  }
  EXPECT_EQ(*video::require_reply_string(*json::parse_value(R"({"recordingId":"rec_1"})"), "recordingId"), "rec_1");
  // A number, a null, an absent member and an array that merely contains the name are all refused
  // alike. The error names the field and is not retryable.
  for (const char* reply : {R"({"recordingId":1})", R"({"recordingId":null})", "{}", R"(["recordingId"])"}) {
    auto taken = video::require_reply_string(*json::parse_value(reply), "recordingId");
    ASSERT_FALSE(taken.has_value()) << reply;
    EXPECT_EQ(taken.error(), (commands::CloudError{"invalid_video_capture", "서버 응답의 recordingId 필드가 없습니다.", false}));
  }
}

}  // namespace
}  // namespace larkpin::cloud::testing
