// MP4 clips written through FFmpeg, read back with ffprobe and ffmpeg as a
// player would: H.264 + AAC, the frame rate, BT.709 tags, the durations, the
// picture's colour and the sound's level.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

#include "capture_backend/video/nv12.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/media/ffmpeg_clip_sink.h"
#include "support/media_probe.h"
#include "json/json.h"
#include "support/xvfb_display.h"

namespace larkpin::platform::linux_media {
namespace {

// Takes clip sinks through their order of calls (create, add streams, begin, write samples,
// finalize) and judges the result mostly by the file left on disk. Some tests decode the clip and
// measure it, one makes calls out of order, and the rest put something at the clip's path before
// or after begin() and check what was opened, refused or left untouched. Each test works in its
// own random folder, removed afterwards. All of them are skipped without ffprobe, even those that
// don't probe.
class FfmpegClipSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::program_available("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("larkpin-sink-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path folder_;
  FfmpegClipSinkFactory factory_;
};

// Fills an RGBA picture with one opaque colour and converts it at its own size. For even sizes
// NV12 takes w * h * 3 / 2 bytes: 115,200 for 320 by 240.
std::vector<std::uint8_t> solid_nv12(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Widening w first makes the product 64-bit; in 32 bits a large picture could wrap.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  std::vector<std::uint8_t> nv12;
  capture_backend::rgba_to_nv12(rgba, w, h, capture_backend::VideoSize{w, h}, nv12);
  return nv12;
}

// Makes a 440 Hz sine as interleaved 16-bit stereo at 48 kHz, four bytes per frame. first_frame
// carries the phase on from the previous packet, since restarting at zero could put a click at
// each joint.
std::vector<std::uint8_t> tone(std::size_t frames, std::size_t first_frame) {
  std::vector<std::uint8_t> pcm(frames * 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first_frame + i) / 48'000;
    const auto s = static_cast<std::int16_t>(std::lround(12'000 * std::sin(2 * M_PI * 440 * t)));
    for (int c = 0; c < 2; ++c) {
      // Low byte first, the same sample in both channels. Frame 27 gives 11,999, or 0x2EDF, stored
      // as DF 2E.
      pcm[i * 4 + c * 2] = static_cast<std::uint8_t>(s & 0xff);
      pcm[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
    }
  }
  return pcm;
}

TEST_F(FfmpegClipSinkTest, ASecondOfPicturesAndSoundReadsBackAsH264AndAacAtThirtyFramesASecond) {
  const auto path = folder_ / "clip.mp4";
  auto sink = factory_.create({FolderRoot::not_held(folder_), path.filename()});
  ASSERT_TRUE(sink) << sink.error().description;
  const std::uint32_t w = 320, h = 240;
  auto video = (*sink)->add_video_stream(VideoStreamFormat{w, h, 30, 6'000'000, YuvMatrix::Bt709});
  ASSERT_TRUE(video) << video.error().description;
  auto audio = (*sink)->add_audio_stream(AudioStreamFormat{48'000, 2, 160'000});
  ASSERT_TRUE(audio) << audio.error().description;
  ASSERT_TRUE((*sink)->begin());
  const auto red = solid_nv12(w, h, 255, 0, 0);
  // Audio in 10 ms packets between the pictures, as the recorder feeds it.
  std::size_t frames = 0;
  for (int k = 0; k < 30; ++k) {
    // Times and durations count 100 ns units, so 333,333 is a thirtieth of a second. The last
    // picture starts at 9,666,657 and ends at 9,999,990, just under one second.
    ASSERT_TRUE((*sink)->write_sample(*video, red, k * 333'333, 333'333));
    // One picture lasts 48,000 / 30 = 1,600 audio frames, which 480-frame packets don't divide
    // evenly. The first picture is followed by four packets (1,920 frames), the second by three
    // (3,360), and after the thirtieth the total is exactly 48,000.
    while (frames < static_cast<std::size_t>(k + 1) * 1600) {
      auto pcm = tone(480, frames);
      // Multiplying before dividing keeps the time exact: frame 480 gives 100,000, or 10 ms.
      // Dividing first would give 0 for each packet, as frames stays below 48,000.
      ASSERT_TRUE((*sink)->write_sample(*audio, pcm, static_cast<std::int64_t>(frames * 10'000'000 / 48'000), 100'000));
      frames += 480;
    }
  }
  auto done = (*sink)->finalize();
  ASSERT_TRUE(done) << done.error().description;

  std::string error;
  auto probe = test_support::probe_media(path, &error);
  ASSERT_TRUE(probe) << error;
  const json::Value* v = test_support::media_stream(*probe, "video");
  const json::Value* a = test_support::media_stream(*probe, "audio");
  // Both pointers are dereferenced from here on, so a missing stream has to end the test, with the
  // probe's output as the message.
  ASSERT_TRUE(v && a) << json::to_compact_string(*probe);
  EXPECT_EQ(v->find("codec_name")->as_string(), "h264");
  EXPECT_EQ(v->find("width")->as_number().u, w);
  EXPECT_EQ(v->find("height")->as_number().u, h);
  EXPECT_EQ(v->find("pix_fmt")->as_string(), "yuv420p");
  EXPECT_EQ(v->find("color_space")->as_string(), "bt709");
  EXPECT_EQ(v->find("color_range")->as_string(), "tv");
  EXPECT_NEAR(test_support::rate_field(*v, "avg_frame_rate"), 30.0, 0.01);
  // ffprobe writes this count and the sample rate as JSON strings but width, height and channels
  // as numbers, hence the two kinds of comparison.
  EXPECT_EQ(v->find("nb_read_frames")->as_string(), "30");
  EXPECT_NEAR(test_support::number_field(*v, "duration"), 1.0, 0.01);
  EXPECT_EQ(a->find("codec_name")->as_string(), "aac");
  EXPECT_EQ(a->find("sample_rate")->as_string(), "48000");
  EXPECT_EQ(a->find("channels")->as_number().u, 2u);
  // The margin is wider than the video's because AAC codes 1,024 samples at a time: 47 such blocks
  // already last 1.0027 s.
  EXPECT_NEAR(test_support::number_field(*a, "duration"), 1.0, 0.05);

  auto picture = test_support::decode_picture(path, w, h, 15);
  ASSERT_TRUE(picture);
  const std::uint8_t* centre = picture->at(w / 2, h / 2);
  // The margin of 8 absorbs rounding and lossy coding but not a wrong matrix. Red converted by
  // BT.601 and decoded by BT.709 would come out with green near 24.
  EXPECT_NEAR(centre[0], 255, 8);
  EXPECT_NEAR(centre[1], 0, 8);
  EXPECT_NEAR(centre[2], 0, 8);

  auto sound = test_support::decode_sound(path);
  ASSERT_TRUE(sound);
  double sum = 0;
  // Summed as double because squares of samples near 12,000 would overflow a 32-bit sum after a
  // few dozen of them.
  for (std::int16_t s : *sound) sum += double(s) * s;
  const double rms = std::sqrt(sum / static_cast<double>(sound->size()));
  // A sine of amplitude 12,000 has an RMS of about 8,485.
  EXPECT_NEAR(rms, 8485, 1000);
}

TEST_F(FfmpegClipSinkTest, AClipWithoutSoundHasOnlyItsVideoTrack) {
  const auto path = folder_ / "still.mp4";
  auto sink = factory_.create({FolderRoot::not_held(folder_), path.filename()});
  ASSERT_TRUE(sink);
  auto video = (*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709});
  ASSERT_TRUE(video);
  ASSERT_TRUE((*sink)->begin());
  const auto blue = solid_nv12(64, 48, 0, 0, 255);
  // Times as the pacing gives them: real elapsed times, not multiples.
  for (std::int64_t t : {0, 340'000, 670'000, 1'010'000}) ASSERT_TRUE((*sink)->write_sample(*video, blue, t, 333'333));
  ASSERT_TRUE((*sink)->finalize());
  auto probe = test_support::probe_media(path);
  ASSERT_TRUE(probe);
  // No empty audio track may appear when none was added.
  ASSERT_EQ(probe->find("streams")->as_array().size(), 1u);
  const json::Value* v = test_support::media_stream(*probe, "video");
  EXPECT_EQ(v->find("nb_read_frames")->as_string(), "4");
  // The last picture starts at 1,010,000 and lasts 333,333, so the track ends at 1,343,333 units
  // of 100 ns, or 0.1343 s.
  EXPECT_NEAR(test_support::number_field(*v, "duration"), 0.1343, 0.002);
}

TEST_F(FfmpegClipSinkTest, MisuseIsAnErrorValueNotACrash) {
  auto sink = factory_.create({FolderRoot::not_held(folder_), "order.mp4"});
  ASSERT_TRUE(sink);
  // A whole 64 by 48 NV12 picture, 4,608 bytes, so where it is passed in full its size can't be
  // the reason for a refusal.
  std::vector<std::uint8_t> bytes(64 * 48 * 3 / 2, 16);
  EXPECT_FALSE((*sink)->write_sample(0, bytes, 0, 333'333));
  // Finalizing before begin() is refused, yet the same sink must then still take a stream and
  // begin: a refused call may not spoil it.
  EXPECT_FALSE((*sink)->finalize());
  auto video = (*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709});
  ASSERT_TRUE(video);
  ASSERT_TRUE((*sink)->begin());
  // The set of streams is closed once begin() has succeeded.
  EXPECT_FALSE((*sink)->add_audio_stream(AudioStreamFormat{48'000, 2, 160'000}));
  EXPECT_FALSE((*sink)->write_sample(7, bytes, 0, 333'333));
  // Ten bytes of the 4,608 a picture needs; a short buffer must be refused rather than read past
  // its end.
  EXPECT_FALSE((*sink)->write_sample(*video, std::span(bytes).first(10), 0, 333'333));
  // Finalizing works even though no sample was accepted, but only once.
  EXPECT_TRUE((*sink)->finalize());
  EXPECT_FALSE((*sink)->finalize());
}

TEST_F(FfmpegClipSinkTest, AFolderThatCannotBeWrittenFailsAtTheBeginWithTheLibrarysText) {
  auto sink = factory_.create({FolderRoot::not_held(folder_), "missing/clip.mp4"});
  ASSERT_TRUE(sink);
  // The subfolder "missing" doesn't exist, yet creating the sink and adding a stream succeed. The
  // path is first opened in begin(), so that is where the error appears.
  ASSERT_TRUE((*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709}));
  auto begun = (*sink)->begin();
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().description, "No such file or directory");
  // FFmpeg reports system errors as negated errno values. The code keeps that value in an unsigned
  // field, so -2 becomes 4,294,967,294.
  EXPECT_EQ(begun.error().code, static_cast<std::uint32_t>(-ENOENT));
}

// The clip's name lies in a folder other programs can write to; what one of
// them put there in the meantime is refused at the begin rather than waited
// on or written through. An open that waits is let through after two seconds
// by a reader the test opens at the FIFO's other end, so that it fails.
TEST_F(FfmpegClipSinkTest, WhatIsNoRegularFileInTheClipsPlaceIsRefusedAtOnce) {
  const auto elsewhere = folder_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep me";
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, which is why both paths are
    // handed in as arguments.
    void (*plant)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
    std::string failure;
  };
  // The link and the folder are refused with the system's own texts for ELOOP and EISDIR. The
  // FIFO's text is not an errno message; it names the kind of file found.
  const Case cases[] = {
      {"a FIFO", [](const std::filesystem::path& at, const std::filesystem::path&) { ::mkfifo(at.c_str(), 0600); },
       "not a regular file: named pipe"},
      {"a link", [](const std::filesystem::path& at, const std::filesystem::path& to) { std::filesystem::create_symlink(to, at); },
       "Too many levels of symbolic links"},
      {"a folder", [](const std::filesystem::path& at, const std::filesystem::path&) { std::filesystem::create_directory(at); },
       "Is a directory"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case, so that what an earlier one planted isn't in the way.
    const auto path = folder_ / ("clip-" + std::to_string(++n) + ".mp4");
    auto sink = factory_.create({FolderRoot::not_held(folder_), path.filename()});
    ASSERT_TRUE(sink) << c.name;
    ASSERT_TRUE((*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709})) << c.name;
    // Planted after the sink was created and given its stream, so begin() is the call that meets
    // it.
    c.plant(path, elsewhere);
    // Runs on another thread so that a blocked open can be timed. The lambda borrows sink, which
    // is sound because get() below waits for it before the sink goes out of scope.
    auto begun = std::async(std::launch::async, [&] { return (*sink)->begin(); });
    const bool waited = begun.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    EXPECT_FALSE(waited) << c.name << " was waited on";
    // On Linux, opening a FIFO with O_RDWR doesn't wait for a peer and supplies the reader a
    // blocked writer needs. Without it get() would hang; the descriptor stays open until get() has
    // returned.
    const int released = waited ? ::open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
    auto result = begun.get();
    if (released >= 0) ::close(released);
    // Success maps to an empty string, which matches none of the expected texts, so a begin() that
    // accepts the entry fails here too.
    EXPECT_EQ(result ? std::string() : result.error().description, c.failure) << c.name;
  }
  std::ifstream kept(elsewhere);
  // The link pointed at this file; its unchanged bytes show that nothing was truncated or written
  // through the link.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

// Between the clip's creation and the begin, another program may put a file
// of its own under the clip's name or swap the clips folder for a link. The
// begin takes only the fresh file made for the clip; whatever else stands
// there keeps its bytes, and nothing lands in a folder a link leads to.
TEST_F(FfmpegClipSinkTest, OnlyTheFreshFileMadeForTheClipIsWrittenAtTheBegin) {
  const auto outside = folder_ / "outside";
  std::filesystem::create_directories(outside);
  struct Case {
    const char* name;
    const char* relative;
    void (*plant)(const std::filesystem::path& at, const std::filesystem::path& outside);
    std::string failure;  // empty: the clip is written
  };
  const Case cases[] = {
      {"the empty file the recorder made", "made.mp4",
       [](const std::filesystem::path& at, const std::filesystem::path&) { std::ofstream{at}; }, ""},
      {"a hard link to a file elsewhere", "hard.mp4",
       [](const std::filesystem::path& at, const std::filesystem::path& out) {
         // The temporary stream closes at the end of the statement, so the bytes are on file
         // before the second name is made.
         std::ofstream(out / "kept.txt") << "keep me";
         std::filesystem::create_hard_link(out / "kept.txt", at);
       },
       "File exists"},
      {"a hard link to an empty file elsewhere", "hard-empty.mp4",
       [](const std::filesystem::path& at, const std::filesystem::path& out) {
         // As empty as the accepted file of the first case, so size alone can't tell them apart;
         // this one has two names.
         std::ofstream{out / "empty.txt"};
         std::filesystem::create_hard_link(out / "empty.txt", at);
       },
       "File exists"},
      {"a file with bytes moved in", "moved.mp4",
       [](const std::filesystem::path& at, const std::filesystem::path&) { std::ofstream(at) << "someone's"; },
       "File exists"},
      {"a link in place of the clips folder", "linked/clip.mp4",
       [](const std::filesystem::path& at, const std::filesystem::path& out) {
         // The folder "linked" was never created, so its name is free for the link. Followed, it
         // would put the clip at outside/clip.mp4.
         std::filesystem::create_symlink(out, at.parent_path());
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    const PathBeneath clip{FolderRoot::not_held(folder_), c.relative};
    auto sink = factory_.create(clip);
    ASSERT_TRUE(sink) << c.name;
    ASSERT_TRUE((*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709})) << c.name;
    // The swap falls between create() and begin(), so a check made only at creation would miss it.
    c.plant(clip.whole(), outside);
    auto begun = (*sink)->begin();
    EXPECT_EQ(begun ? std::string() : begun.error().description, c.failure) << c.name;
  }
  std::ifstream kept(outside / "kept.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_EQ(std::filesystem::file_size(outside / "empty.txt"), 0u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(outside)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing. A clip.mp4
  // among them would mean that begin() had followed the link.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.txt", "kept.txt"}));
}

// What begin() opened is what the sink writes and answers for, so that its
// owner can tell it from a file someone put under the clip's name later.
TEST_F(FfmpegClipSinkTest, TheWrittenFileIsTheOneTheBeginOpenedWhateverTheNameLeadsToLater) {
  PosixFileSystem files;
  const PathBeneath clip{FolderRoot::not_held(folder_), "clip.mp4"};
  // Makes the empty file that begin() is to take over, and keeps it open so that its identity can
  // be compared later.
  auto made = files.open_for_writing_beneath(clip.folder, clip.relative, WriteMode::CreateNew);
  ASSERT_TRUE(made);
  auto sink = factory_.create(clip);
  ASSERT_TRUE(sink);
  auto video = (*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 6'000'000, YuvMatrix::Bt709});
  ASSERT_TRUE(video);
  // Before begin() no file has been opened, so there is none to answer for.
  EXPECT_FALSE((*sink)->written_file());
  ASSERT_TRUE((*sink)->begin());
  ASSERT_TRUE((*sink)->write_sample(*video, solid_nv12(64, 48, 0, 0, 255), 0, 333'333));
  // A rename leaves an open file open: the sink goes on writing to what is now moved.mp4, while
  // the next line puts an empty stranger under the old name. Looking the clip up by name would now
  // find the wrong file.
  std::filesystem::rename(clip.whole(), folder_ / "moved.mp4");
  std::ofstream{clip.whole()};
  auto written = (*sink)->written_file();
  ASSERT_TRUE(written) << written.error().description;
  EXPECT_EQ(*written, *(*made)->identity());
  ASSERT_TRUE((*sink)->finalize());
  EXPECT_GT(std::filesystem::file_size(folder_ / "moved.mp4"), 0u);
  // The stranger stays at zero bytes only if finalize() writes through the file already open;
  // reopening the clip by name would have filled this one.
  EXPECT_EQ(std::filesystem::file_size(clip.whole()), 0u);
}

}  // namespace
}  // namespace larkpin::platform::linux_media
