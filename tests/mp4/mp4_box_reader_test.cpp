// The MP4 inspection of recorded clips: the files ffmpeg writes (one per
// codec, layout and audio kind) and the boundary cases built as bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "box_writer.h"
#include "mp4/mp4_box_reader.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::mp4::testing {
namespace {

// The clips here are only read. Cases built as bytes are written to the temporary directory of the
// test class below instead, and both kinds reach inspect_mp4 as a path on disk through the same
// PosixFileSystem.
const std::filesystem::path kFixtures = std::filesystem::path(LARKPIN_TEST_DATA_DIR) / "fixtures";

// GoogleTest builds a new object of this class for each test, so every test gets its own
// directory, made in SetUp and removed in TearDown.
struct Mp4InspectorTest : ::testing::Test {
  platform::PosixFileSystem files;
  std::filesystem::path dir;

  void SetUp() override {
    // The process id and a random number go into the name because test processes may run side by
    // side. create_directories does not fail on a directory that is already there, so a clash of
    // names would go unnoticed and two runs would share clip.mp4.
    dir = std::filesystem::temp_directory_path() /
          ("larkpin-mp4-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
  }
  // This runs after a failed ASSERT too, since ASSERT only returns from the test body.
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Puts the bytes on disk and inspects them as a file. Every case of a test reuses the one path,
  // so the file has to be truncated each time, or a short case would keep the tail of a longer one
  // before it.
  Mp4Result<Mp4Summary> inspect_bytes(const std::string& bytes) {
    auto path = dir / "clip.mp4";
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before inspect_mp4 opens it. The explicit length keeps zero bytes, which box sizes
    // are full of.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return inspect_mp4(files, path);
  }
};

// The arguments are positional, and width and height share a type, so swapping them compiles. The
// expected frames are wider than high or square, as in 64 by 48, and so a swap shows in the cases
// that are not square.
Mp4Summary summary(VideoCodec codec, std::uint64_t duration_ms, std::uint32_t width, std::uint32_t height,
                   AudioPresence audio) {
  return Mp4Summary{codec, duration_ms, width, height, audio};
}

// A row sets either expected or failure, never both. With expected empty, failure must point to
// text, because the loop compares it with the returned error.
struct FixtureCase {
  const char* file;
  std::optional<Mp4Summary> expected;
  const char* failure;  // when no summary is expected
};

TEST_F(Mp4InspectorTest, FfmpegFilesGiveTheirCodecSizeDurationAndAudioOrTheirRefusal) {
  using enum VideoCodec;
  using enum AudioPresence;
  // Both sample entry names of a codec, avc1 and avc3 or hvc1 and hev1, lead to the same codec
  // value. An mp4v track is refused for its codec, while a file with sound alone is refused for
  // having no video track. Sound in AC-3 or Opus refuses the whole clip, although its picture
  // would pass.
  const std::vector<FixtureCase> cases = {
      {"h264-avc1.mp4", summary(H264, 500, 64, 48, None), nullptr},
      {"h264-avc3.mp4", summary(H264, 500, 64, 48, None), nullptr},
      {"h264-aac.mp4", summary(H264, 500, 64, 48, Present), nullptr},
      {"h264-aac-faststart.mp4", summary(H264, 500, 64, 48, Present), nullptr},
      {"hevc-hvc1.mp4", summary(Hevc, 500, 64, 48, None), nullptr},
      {"hevc-hev1.mp4", summary(Hevc, 500, 64, 48, None), nullptr},
      // An empty movie box up front: the media header carries no duration.
      {"h264-fragmented.mp4", std::nullopt, "영상 길이 없음"},
      {"mpeg4-mp4v.mp4", std::nullopt, "지원되지 않는 영상 코덱"},
      {"audio-only-aac.mp4", std::nullopt, "MP4 영상 트랙 없음"},
      {"h264-ac3.mp4", std::nullopt, "지원되지 않는 녹화 오디오 코덱"},
      {"h264-opus.mp4", std::nullopt, "지원되지 않는 녹화 오디오 코덱"},
  };
  // A failed ASSERT returns from the whole test, so the rows after it are not run, while a failed
  // EXPECT lets the loop go on.
  for (const FixtureCase& c : cases) {
    auto inspected = inspect_mp4(files, kFixtures / c.file);
    if (c.expected) {
      // The text after the macro is evaluated only when the check fails, so error() is not called
      // on a result that holds a summary.
      ASSERT_TRUE(inspected.has_value()) << c.file << ": " << inspected.error();
      EXPECT_EQ(*inspected, *c.expected) << c.file << " " << inspected->duration_ms;
    } else {
      ASSERT_FALSE(inspected.has_value()) << c.file;
      EXPECT_EQ(inspected.error(), c.failure) << c.file;
    }
  }
}

// The folder exists, having been made in SetUp, so a check for mere existence would not give the
// second result. Both cases share one text.
TEST_F(Mp4InspectorTest, AMissingFileOrAFolderIsNoVideoFile) {
  EXPECT_EQ(inspect_mp4(files, dir / "absent.mp4").error(), "영상 파일 없음");
  EXPECT_EQ(inspect_mp4(files, dir).error(), "영상 파일 없음");
}

// bytes is the content of the whole file. A string literal added to it ends at its first zero
// byte, so zero padding in the rows is built with std::string(count, '\0').
struct ByteCase {
  const char* name;
  std::string bytes;
  std::optional<Mp4Summary> expected;
  const char* failure;
};

TEST_F(Mp4InspectorTest, TopLevelWalkAcceptsEveryHeaderFormAndRefusesIncompleteFiles) {
  // These values have to follow the defaults of video_track(), which the accepted rows call
  // without arguments.
  const Mp4Summary plain = summary(VideoCodec::H264, 2500, 1920, 1080, AudioPresence::None);
  const std::string movie = box("moov", video_track());
  // A size of 1 says that a 64-bit size follows the type, which makes the header 16 bytes, so 12
  // is too small there just as 5 is for a plain 8-byte header. The empty file lacks both frames
  // and a movie box, and gets the text for missing frames. Stray bytes at the end refuse even a
  // file whose boxes before them are complete. In the last row the first movie box holds mp4v,
  // which would be refused if it counted.
  const std::vector<ByteCase> cases = {
      {"empty file", "", std::nullopt, "영상 프레임 없음"},
      {"media data without a movie box", file_type() + media_data(), std::nullopt, "MP4 저장 미완료 (moov 없음)"},
      {"only an empty media data box", file_type() + box("mdat", "") + movie, std::nullopt, "영상 프레임 없음"},
      {"the recorder's layout", movie_file({video_track()}), plain, nullptr},
      {"movie box first", file_type() + movie + media_data(), plain, nullptr},
      {"a last box of size 0 runs to the end", file_type() + movie + be(0, 4) + "mdat" + "frames", plain, nullptr},
      {"64-bit sizes at the top", wide_box("ftyp", "isom") + wide_box("mdat", "xx") + wide_box("moov", video_track()),
       plain, nullptr},
      {"a size past the end", file_type() + media_data() + be(500, 4) + "moov" + video_track(), std::nullopt,
       "저장이 완료되지 않은 MP4"},
      {"a size below its header", file_type() + be(5, 4) + "free", std::nullopt, "저장이 완료되지 않은 MP4"},
      {"a 64-bit size below its header", file_type() + be(1, 4) + "free" + be(12, 8), std::nullopt,
       "저장이 완료되지 않은 MP4"},
      {"the file ends inside a header", movie_file({video_track()}) + "abcde", std::nullopt, "잘린 MP4 헤더"},
      {"the file ends inside a 64-bit size", movie_file({video_track()}) + be(1, 4) + "free" + "abc", std::nullopt,
       "잘린 MP4 헤더"},
      {"the last movie box counts", file_type() + media_data() + box("moov", video_track("mp4v")) + movie, plain,
       nullptr},
  };
  for (const ByteCase& c : cases) {
    auto inspected = inspect_bytes(c.bytes);
    if (c.expected) {
      ASSERT_TRUE(inspected.has_value()) << c.name << ": " << inspected.error();
      EXPECT_EQ(*inspected, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(inspected.has_value()) << c.name;
      EXPECT_EQ(inspected.error(), c.failure) << c.name;
    }
  }
}

// Both files hold the same valid track and differ by one byte of padding, so the size alone
// decides.
TEST_F(Mp4InspectorTest, MovieBoxOfSixteenMebibytesIsReadOneByteMoreIsRefused) {
  const std::string track = video_track();
  // The payload is the track, the 8-byte header of the free box and the padding. A track of 600
  // bytes, for example, leaves the limit less 608 for padding, and 600 + 8 + (limit - 608) is the
  // limit again.
  const std::size_t padding = kMaxMovieBoxPayloadBytes - track.size() - 8;
  const std::string at_limit = box("moov", track + box("free", std::string(padding, '\0')));
  // Taking off the 8 bytes of the moov header checks the sum above, so that a change in the box
  // writer cannot move the test off the boundary unseen.
  ASSERT_EQ(at_limit.size() - 8, kMaxMovieBoxPayloadBytes);
  EXPECT_TRUE(inspect_bytes(file_type() + media_data() + at_limit).has_value());
  const std::string over = box("moov", track + box("free", std::string(padding + 1, '\0')));
  EXPECT_EQ(inspect_bytes(file_type() + media_data() + over).error(), "MP4 메타데이터 크기 제한 초과");
}

// Varies the sample description alone. The media header stays at 2500 units of 1000 per second, so
// an accepted case lasts 2500 ms.
std::string with_description(std::string_view description) {
  return track_with(handler("vide"), media_header_v0(1000, 2500), description);
}
// Varies the media header alone. The description stays a valid avc1 entry of 1920 by 1080, so a
// refusal comes from the timing.
std::string with_header(std::string_view media_header) {
  return track_with(handler("vide"), media_header, sample_description({visual_entry("avc1", 1920, 1080)}));
}

// The first video track decides the picture: a second one with an empty media header and mp4v does
// no harm. Sound tracks are different, since an unsupported second one refuses the clip. A
// description without entries is a missing codec for video but an unsupported one for sound.
TEST_F(Mp4InspectorTest, TracksCodecsTimingAndFrameSizeInTheMovieBox) {
  using enum VideoCodec;
  using enum AudioPresence;
  // Later rows cut this track up: substr(4) drops its size field to put one a byte too large in
  // front, and substr(8) drops the whole header to wrap the payload in a 64-bit one.
  const std::string vide = video_track();
  // It has a media header but no handler, so its kind cannot be told. That refuses the clip even
  // with a good video track before it.
  const std::string no_handler = box("trak", box("mdia", media_header_v0(1000, 1)));
  // Milliseconds are duration times 1000 over timescale, rounded down: 900000 at 90000 gives
  // 10000, 90 gives 1, and 89 gives 0, which is refused. 18446744073709552 times 1000 passes the
  // 64-bit maximum by 385. The short version 1 header has 1 + 19 + 4 + 7 = 31 of its 32 bytes. A
  // video entry holds the width at byte 24 and the height at byte 26, hence the minimum of 28.
  // Three stray bytes cannot hold a size field; five can, but not a whole header, and get the
  // other text.
  const std::vector<ByteCase> cases = {
      {"avc3", movie_file({video_track("avc3")}), summary(H264, 2500, 1920, 1080, None), nullptr},
      {"hev1", movie_file({video_track("hev1", 1280, 720)}), summary(Hevc, 2500, 1280, 720, None), nullptr},
      {"hvc1", movie_file({video_track("hvc1")}), summary(Hevc, 2500, 1920, 1080, None), nullptr},
      {"mp4v", movie_file({video_track("mp4v")}), std::nullopt, "지원되지 않는 영상 코덱"},
      {"sound before video", movie_file({sound_track(), vide}), summary(H264, 2500, 1920, 1080, Present), nullptr},
      {"two sound tracks, one not mp4a", movie_file({vide, sound_track(), sound_track("ac-3")}), std::nullopt,
       "지원되지 않는 녹화 오디오 코덱"},
      {"sound description shorter than 8 bytes",
       movie_file({vide, track_with(handler("soun"), media_header_v0(1, 1), box("stsd", "1234567"))}), std::nullopt,
       "오디오 코덱 없음"},
      {"sound description without entries",
       movie_file({vide, track_with(handler("soun"), media_header_v0(1, 1), sample_description({}))}), std::nullopt,
       "지원되지 않는 녹화 오디오 코덱"},
      {"only sound", movie_file({sound_track()}), std::nullopt, "MP4 영상 트랙 없음"},
      {"a text track without a handler", movie_file({vide, no_handler}), std::nullopt, "MP4 필수 메타데이터 없음"},
      {"a track without media", movie_file({box("trak", box("tkhd", "")), vide}), std::nullopt,
       "MP4 필수 메타데이터 없음"},
      {"a sound track without a sample table",
       movie_file({vide, box("trak", box("mdia", handler("soun") + box("minf", "")))}), std::nullopt,
       "MP4 필수 메타데이터 없음"},
      {"a second video track is not examined",
       movie_file({vide, track_with(handler("vide"), box("mdhd", ""), sample_description({visual_entry("mp4v", 1, 1)}))}),
       summary(H264, 2500, 1920, 1080, None), nullptr},
      {"no media header", movie_file({track_with(handler("vide"), "", sample_description({visual_entry("avc1", 2, 2)}))}),
       std::nullopt, "MP4 필수 메타데이터 없음"},
      {"empty media header", movie_file({with_header(box("mdhd", ""))}), std::nullopt, "지원되지 않는 MP4 시간 형식"},
      {"media header version 2", movie_file({with_header(box("mdhd", be(2, 1) + std::string(40, '\0')))}),
       std::nullopt, "지원되지 않는 MP4 시간 형식"},
      {"version 1 shorter than 32 bytes",
       movie_file({with_header(box("mdhd", be(1, 1) + std::string(19, '\0') + be(1000, 4) + be(5, 7)))}),
       std::nullopt, "잘린 MP4 메타데이터"},
      {"version 0 without its duration", movie_file({with_header(box("mdhd", std::string(16, '\0') + be(1, 2)))}),
       std::nullopt, "잘린 MP4 메타데이터"},
      {"version 1", movie_file({with_header(media_header_v1(90000, 900000))}), summary(H264, 10000, 1920, 1080, None),
       nullptr},
      {"timescale 0", movie_file({video_track("avc1", 8, 8, 0, 100)}), std::nullopt, "영상 길이 없음"},
      {"duration 0", movie_file({video_track("avc1", 8, 8, 1000, 0)}), std::nullopt, "영상 길이 없음"},
      {"one hour exactly", movie_file({video_track("avc1", 8, 8, 1000, 3'600'000)}),
       summary(H264, 3'600'000, 8, 8, None), nullptr},
      {"one hour and a millisecond", movie_file({video_track("avc1", 8, 8, 1000, 3'600'001)}), std::nullopt,
       "영상 크기 또는 길이가 올바르지 않습니다"},
      {"below a millisecond", movie_file({video_track("avc1", 8, 8, 90000, 89)}), std::nullopt,
       "영상 크기 또는 길이가 올바르지 않습니다"},
      {"one millisecond", movie_file({video_track("avc1", 8, 8, 90000, 90)}), summary(H264, 1, 8, 8, None), nullptr},
      {"duration times 1000 overflows", movie_file({with_header(media_header_v1(1000, 18'446'744'073'709'552ULL))}),
       std::nullopt, "영상 길이 초과"},
      {"zero width", movie_file({video_track("avc1", 0, 8)}), std::nullopt, "영상 크기 또는 길이가 올바르지 않습니다"},
      {"zero height", movie_file({video_track("avc1", 8, 0)}), std::nullopt, "영상 크기 또는 길이가 올바르지 않습니다"},
      {"video description shorter than 8 bytes", movie_file({with_description(box("stsd", "abc"))}), std::nullopt,
       "영상 코덱 없음"},
      {"video description without entries", movie_file({with_description(sample_description({}))}), std::nullopt,
       "영상 코덱 없음"},
      {"entry shorter than 28 bytes", movie_file({with_description(sample_description({box("avc1", std::string(27, '\0'))}))}),
       std::nullopt, "영상 크기 없음"},
      {"entry of exactly 28 bytes",
       movie_file({with_description(sample_description({box("avc1", std::string(24, '\0') + be(640, 2) + be(480, 2))}))}),
       summary(H264, 2500, 640, 480, None), nullptr},
      {"movie box ends with three stray bytes", file_type() + media_data() + box("moov", vide + "abc"), std::nullopt,
       "잘린 MP4 메타데이터"},
      {"movie box ends with five stray bytes", file_type() + media_data() + box("moov", vide + "abcde"), std::nullopt,
       "잘린 MP4 박스"},
      {"a track larger than the movie box",
       file_type() + media_data() + box("moov", be(vide.size() + 1, 4) + vide.substr(4)), std::nullopt,
       "잘린 MP4 박스"},
      {"64-bit boxes inside the movie box", file_type() + media_data() + box("moov", wide_box("trak", vide.substr(8))),
       summary(H264, 2500, 1920, 1080, None), nullptr},
  };
  for (const ByteCase& c : cases) {
    auto inspected = inspect_bytes(c.bytes);
    if (c.expected) {
      ASSERT_TRUE(inspected.has_value()) << c.name << ": " << inspected.error();
      EXPECT_EQ(*inspected, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(inspected.has_value()) << c.name;
      EXPECT_EQ(inspected.error(), c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace larkpin::mp4::testing
