// Video mode end to end: the command layer in the test host on a private
// Xvfb display, with a private PulseAudio server playing a tone; a capture
// with a few clicks gives MP4 clips a player reads, and clips.json lists them.
// A copy of the host without its media module, or beside a broken one,
// starts as ever and tells why it cannot record video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "capture_records/capture_records.h"
#include "e2e/e2e_support.h"
#include "host/host_process.h"
#include "json/json.h"
#include "support/child_process.h"
#include "support/media_probe.h"
#include "support/sound_server.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using host_client::HostProcess;
using e2e::ok_value;
using e2e::read_file;
using namespace std::chrono_literals;

double sound_rms(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (std::int16_t s : samples) sum += double(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The tone as sox makes it, a full-scale sine.
const double kToneRms = 32767.0 / std::sqrt(2.0);

// The level of each whole 100 ms block of 48 kHz stereo sound, in dB against
// the tone's.
std::vector<double> block_levels_db(const std::vector<std::int16_t>& stereo) {
  constexpr std::size_t kBlockSamples = 4'800 * 2;
  std::vector<double> levels;
  for (std::size_t at = 0; at + kBlockSamples <= stereo.size(); at += kBlockSamples) {
    std::vector<std::int16_t> block(stereo.begin() + static_cast<std::ptrdiff_t>(at),
                                    stereo.begin() + static_cast<std::ptrdiff_t>(at + kBlockSamples));
    const double rms = sound_rms(block);
    levels.push_back(rms > 0 ? 20 * std::log10(rms / kToneRms) : -200);
  }
  return levels;
}

// A clip length and the window in which a later step still joins.
struct ClipTiming {
  std::uint64_t join_window_ms;
  std::uint64_t clip_length_ms;
};
// The "short" clip length.
constexpr ClipTiming kShortClip{600, 800};

// The pictures a clip holds on any machine: one for each frame that falls
// due in its span on the recorder's schedule of 30 a second, less those a
// busy machine never gets to. Once behind, the recorder grabs at most one
// frame a pass, so it catches up only as fast as it can grab and encode, and
// the last picture it took stands to the end: this lets it miss three frames
// in four. A recorder that only held its first picture to the end gives two.
constexpr std::uint64_t kFramesPerSecond = 30;
constexpr std::uint64_t pictures_a_busy_machine_still_gives(std::uint64_t span_ms) {
  return span_ms * kFramesPerSecond / 1000 / 4;
}
// The picture decoded from each clip (counted from 0): the sixth, past the
// clip's opening, which even the shortest clip (its length and the join
// window) holds.
constexpr std::uint32_t kPictureDecoded = 5;
static_assert(pictures_a_busy_machine_still_gives(kShortClip.clip_length_ms + kShortClip.join_window_ms) >
              kPictureDecoded);

struct PlannedClip {
  std::uint64_t start_ms = 0;
  std::uint64_t planned_end_ms = 0;
  std::uint32_t step_count = 0;
};

// The clips the steps make by their recorded times: a step opens a clip
// unless it comes at most the join window after the open clip's planned end,
// which then moves on to the step's time and the clip length.
std::vector<PlannedClip> plan_clips(const capture_records::NativeCaptureManifestV1& manifest, ClipTiming timing) {
  std::vector<PlannedClip> clips;
  for (const auto& step : manifest.steps) {
    const std::uint64_t at = step.trigger.occurred_at_ms;
    if (!clips.empty() && at <= clips.back().planned_end_ms + timing.join_window_ms) {
      clips.back().planned_end_ms = std::max(clips.back().planned_end_ms, at + timing.clip_length_ms);
      ++clips.back().step_count;
    } else {
      clips.push_back(PlannedClip{at, at + timing.clip_length_ms, 1});
    }
  }
  return clips;
}

// Deadlines for failure, sized for two busy cores under AddressSanitizer.
constexpr auto kProgramDeadline = 60s;

bool wait_for_steps(HostProcess& host, std::uint64_t count) {
  for (auto until = std::chrono::steady_clock::now() + kProgramDeadline; std::chrono::steady_clock::now() < until;) {
    json::Value snapshot = ok_value(host.post("/invoke/smart_capture_snapshot"));
    if (snapshot.is_object() && snapshot.find("stepCount")->as_number().u >= count) return true;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "the capture did not reach " << count << " steps";
  return false;
}

// Until clips.json lists clips that cover that many steps in all.
bool wait_for_listed_steps(const std::filesystem::path& folder, std::uint32_t steps) {
  for (auto until = std::chrono::steady_clock::now() + kProgramDeadline; std::chrono::steady_clock::now() < until;) {
    if (auto index = capture_records::read_clip_index_text(read_file(folder / "clips.json"))) {
      std::uint32_t listed = 0;
      for (const auto& clip : *index) listed += clip.step_count;
      if (listed >= steps) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "clips.json did not come to list " << steps << " steps";
  return false;
}

class VideoCaptureEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "ffprobe", "pulseaudio", "paplay", "sox"}) {
      if (!test_support::program_available(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::string error;
    display_ = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::Openbox, &error);
    if (!display_) GTEST_SKIP() << "no virtual display: " << error;
    data_dir_ = host_client::temp_dir();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(test_support::run_program(argv, display_->environment()), 0);
  }

  std::string find_window(HostProcess& host, const std::string& title) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      json::Value windows = ok_value(host.post("/invoke/capture_window_options"));
      for (const json::Value& w : windows.as_array()) {
        if (w.find("title")->as_string() == title && w.find("width")->as_number().u >= 640u) {
          return w.find("id")->as_string();
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  // Video mode with short clips and sound, the window chosen.
  void select_in_video_mode(HostProcess& host, const std::string& window_id) {
    ok_value(host.post("/invoke/set_capture_mode", R"({"mode":"video"})"));
    ok_value(host.post("/invoke/set_clip_length", R"({"length":"short"})"));
    ok_value(host.post("/invoke/set_capture_audio", R"({"enabled":true})"));
    std::string select = R"({"target":"window","windowId":)";
    json::append_json_string(select, window_id);
    select += "}";
    json::Value ready = ok_value(host.post("/invoke/select_smart_capture_target", select));
    ASSERT_TRUE(ready.is_object());
    ASSERT_EQ(ready.find("status")->as_string(), "ready");
  }

  // Starts the capture and answers the session's error once it failed;
  // empty when it did not fail within ten seconds.
  std::string start_until_failed(HostProcess& host) {
    ok_value(host.post("/invoke/start_smart_capture"));
    json::Value snapshot;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      snapshot = ok_value(host.post("/invoke/smart_capture_snapshot"));
      if (snapshot.find("status")->as_string() == "failed") break;
      std::this_thread::sleep_for(50ms);
    }
    if (snapshot.find("status")->as_string() != "failed") {
      ADD_FAILURE() << "the session did not fail: " << json::to_compact_string(snapshot);
      return {};
    }
    return snapshot.find("lastError")->find("message")->as_string();
  }

  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::filesystem::path data_dir_;
};

TEST_F(VideoCaptureEndToEnd, ClicksGiveMp4ClipsWithTheTargetAndTheSystemSoundListedInClipsJson) {
  std::string error;
  auto sound = test_support::SoundServer::start(&error);
  if (!sound) GTEST_SKIP() << error;
  test_support::XTestWindowOptions options;
  options.title = "Larkpin video";
  options.x = 200;
  options.y = 150;
  options.width = 640;
  options.height = 480;
  options.colour = 0x3366cc;
  auto window = test_support::XTestWindow::open(display_->name(), options, &error);
  ASSERT_TRUE(window) << error;
  auto environment = display_->environment();
  for (const auto& entry : sound->environment()) environment.push_back(entry);
  HostProcess host(data_dir_, environment);
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  const std::string window_id = find_window(host, options.title);
  ASSERT_FALSE(window_id.empty());
  select_in_video_mode(host, window_id);

  auto tone = sound->play_tone(60.0, 440, &error);
  ASSERT_TRUE(tone) << error;
  json::Value recording = ok_value(host.post("/invoke/start_smart_capture"));
  ASSERT_EQ(recording.find("status")->as_string(), "recording") << json::to_compact_string(recording);
  const std::filesystem::path folder = recording.find("directory")->as_string();
  // Each click waits for the step it makes, so that clicks the worker sees
  // late are never one action. The second shares the first clip when it
  // comes within the short clip's length and the join window, by the
  // program's own times, and otherwise closes it and opens the next; the
  // third comes once every clip so far is cut and listed, so it opens a clip
  // of its own, which the worker cuts and lists before the finish.
  xdotool({"mousemove", "400", "350", "click", "1"});
  ASSERT_TRUE(wait_for_steps(host, 1));
  xdotool({"mousemove", "450", "380", "click", "1"});
  ASSERT_TRUE(wait_for_steps(host, 2));
  ASSERT_TRUE(wait_for_listed_steps(folder, 2));
  xdotool({"mousemove", "500", "400", "click", "1"});
  ASSERT_TRUE(wait_for_steps(host, 3));
  ASSERT_TRUE(wait_for_listed_steps(folder, 3));
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  ASSERT_EQ(done.find("status")->as_string(), "completed") << json::to_compact_string(done);
  EXPECT_TRUE(done.find("lastError")->is_null()) << json::to_compact_string(done);
  ASSERT_EQ(done.find("directory")->as_string(), folder.string());

  auto manifest = json::from_value<capture_records::NativeCaptureManifestV1>(
      *json::parse_value(read_file(folder / "manifest-v1.json")));
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  ASSERT_EQ(manifest->steps.size(), 3u);
  const std::string index_text = read_file(folder / "clips.json");
  auto index = capture_records::read_clip_index_text(index_text);
  ASSERT_TRUE(index) << index_text;
  // Written exactly as the clip index is stored.
  EXPECT_EQ(index_text, capture_records::clip_index_file_text(*index));
  const std::vector<PlannedClip> planned = plan_clips(*manifest, kShortClip);
  ASSERT_EQ(index->size(), planned.size()) << index_text;
  for (std::size_t k = 0; k < planned.size(); ++k) {
    SCOPED_TRACE(index_text);
    const auto& clip = (*index)[k];
    EXPECT_EQ(clip.index, k + 1);
    EXPECT_EQ(clip.file_name, "clip-000" + std::to_string(k + 1) + "-click.mp4");
    EXPECT_EQ(clip.kind, capture_records::NativeStepType::Click);
    EXPECT_EQ(clip.start_ms, planned[k].start_ms);
    EXPECT_EQ(clip.step_count, planned[k].step_count);
    // Cut by the worker once the join window after its planned end was
    // over, or closed by the step that opened the next clip: never before,
    // and never into the next clip's span.
    EXPECT_GE(clip.end_ms, planned[k].planned_end_ms + kShortClip.join_window_ms);
    if (k + 1 < planned.size()) {
      EXPECT_LE(clip.end_ms, (*index)[k + 1].start_ms);
    }
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "clips")) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> listed;
  for (const auto& clip : *index) listed.push_back(clip.file_name);
  EXPECT_EQ(files, listed);

  for (const auto& clip : *index) {
    SCOPED_TRACE(clip.file_name);
    const bool first_clip = clip.index == 1;
    const auto path = folder / "clips" / clip.file_name;
    auto probe = test_support::probe_media(path, &error);
    ASSERT_TRUE(probe) << error;
    const json::Value* video = test_support::media_stream(*probe, "video");
    const json::Value* audio = test_support::media_stream(*probe, "audio");
    ASSERT_TRUE(video && audio) << json::to_compact_string(*probe);
    EXPECT_EQ(video->find("codec_name")->as_string(), "h264");
    EXPECT_EQ(audio->find("codec_name")->as_string(), "aac");
    EXPECT_EQ(audio->find("sample_rate")->as_string(), "48000");
    EXPECT_EQ(video->find("color_space")->as_string(), "bt709");
    // A busy machine drops frames (the rate is the video benchmark's figure),
    // but the clip still lasts as long as clips.json says.
    const double clip_seconds = static_cast<double>(clip.end_ms - clip.start_ms) / 1000.0;
    EXPECT_NEAR(test_support::number_field(*video, "duration"), clip_seconds, 0.3);
    EXPECT_NEAR(test_support::number_field(*audio, "duration"), clip_seconds, 0.3);

    const auto width = static_cast<std::uint32_t>(video->find("width")->as_number().u);
    const auto height = static_cast<std::uint32_t>(video->find("height")->as_number().u);
    EXPECT_EQ(width % 2, 0u);
    const double read_frames = test_support::number_field(*video, "nb_read_frames");
    ASSERT_GE(read_frames, static_cast<double>(pictures_a_busy_machine_still_gives(clip.end_ms - clip.start_ms)));
    auto picture = test_support::decode_picture(path, width, height, kPictureDecoded);
    ASSERT_TRUE(picture);
    const std::uint8_t* centre = picture->at(width / 2, height / 2);
    EXPECT_NEAR(centre[0], 0x33, 12);
    EXPECT_NEAR(centre[1], 0x66, 12);
    EXPECT_NEAR(centre[2], 0xcc, 12);

    auto pcm = test_support::decode_sound(path);
    ASSERT_TRUE(pcm);
    // The tone (full scale from sox, about 23,000 RMS) under the padding.
    EXPECT_GT(sound_rms(*pcm), 3000.0);
    // It played all along, so every clip but the first (whose sound the
    // server may still be setting up) holds it from end to end, in every
    // 100 ms block.
    if (!first_clip) {
      const std::vector<double> levels = block_levels_db(*pcm);
      EXPECT_GE(levels.size(), static_cast<std::size_t>((clip.end_ms - clip.start_ms) / 100) - 1);
      for (std::size_t b = 0; b < levels.size(); ++b) {
        EXPECT_NEAR(levels[b], 0.0, 3.0) << "the block from " << b * 100 << " ms";
      }
    }
  }
}

TEST_F(VideoCaptureEndToEnd, WithoutASoundServerTheRecordingFailsWithTheSystemSoundText) {
  std::string error;
  test_support::XTestWindowOptions options;
  options.title = "Larkpin silent";
  options.width = 640;
  options.height = 480;
  auto window = test_support::XTestWindow::open(display_->name(), options, &error);
  ASSERT_TRUE(window) << error;
  auto environment = display_->environment();
  environment.emplace_back("PULSE_SERVER", "unix:/nonexistent/larkpin/native");
  HostProcess host(data_dir_, environment);
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  const std::string window_id = find_window(host, options.title);
  ASSERT_FALSE(window_id.empty());
  select_in_video_mode(host, window_id);
  const std::string message = start_until_failed(host);
  EXPECT_EQ(message.rfind("영상 녹화: 시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: "
                          "기본 오디오 출력 장치를 찾지 못했습니다. (0x",
                          0),
            0u)
      << message;
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  EXPECT_EQ(done.find("status")->as_string(), "completed");
}

struct BrokenInstallation {
  const char* name;
  // Lays out the module's place beside the host; answers the reason told after the prefix.
  std::function<std::string(const std::filesystem::path& module)> lay_out;
};

const BrokenInstallation kBrokenInstallations[] = {
    {"NoModule", [](const std::filesystem::path& module) { return "미디어 모듈을 찾을 수 없습니다: " + module.string(); }},
    {"ATextFile",
     [](const std::filesystem::path& module) {
       std::ofstream(module) << std::string(200, '#') << "\nnot a module\n";
       return "미디어 모듈을 불러올 수 없습니다: " + module.string() + ": invalid ELF header";
     }},
    {"AModuleOfTheNextVersion",
     [](const std::filesystem::path& module) {
       std::filesystem::copy_file(LARKPIN_WRONG_VERSION_MODULE, module);
       return "미디어 모듈의 버전(3)이 프로그램이 쓰는 버전(2)과 다릅니다: " + module.string();
     }},
};

class VideoWithABrokenMediaModule : public VideoCaptureEndToEnd,
                                    public ::testing::WithParamInterface<BrokenInstallation> {
 protected:
  // A hard link keeps the copy cheap; the folder sits in the build tree, on
  // the host's own file system, and is named by nothing the host reads.
  void SetUp() override {
    VideoCaptureEndToEnd::SetUp();
    if (IsSkipped()) return;
    const std::filesystem::path built = HostProcess::built_program();
    host_folder_ = built.parent_path() / "tests" / ("broken-media-" + std::to_string(::getpid()) + "-" + GetParam().name);
    std::filesystem::remove_all(host_folder_);
    std::filesystem::create_directories(host_folder_);
    std::error_code linked;
    std::filesystem::create_hard_link(built, host_folder_ / built.filename(), linked);
    if (linked) std::filesystem::copy_file(built, host_folder_ / built.filename());
  }
  void TearDown() override {
    std::error_code ec;
    if (!host_folder_.empty()) std::filesystem::remove_all(host_folder_, ec);
    VideoCaptureEndToEnd::TearDown();
  }
  std::filesystem::path host_folder_;
};

TEST_P(VideoWithABrokenMediaModule, StartsAsEverAndTheRecordingFailsWithTheReason) {
  const std::string reason = GetParam().lay_out(host_folder_ / "larkpin-media.so");
  std::string error;
  test_support::XTestWindowOptions options;
  options.title = "Larkpin no media";
  options.width = 640;
  options.height = 480;
  auto window = test_support::XTestWindow::open(display_->name(), options, &error);
  ASSERT_TRUE(window) << error;
  HostProcess host(data_dir_, display_->environment(), {}, host_folder_ / HostProcess::built_program().filename());
  ASSERT_FALSE(host.token().empty()) << host.ready_line();
  const std::string window_id = find_window(host, options.title);
  ASSERT_FALSE(window_id.empty());
  select_in_video_mode(host, window_id);
  EXPECT_EQ(start_until_failed(host), "영상 녹화: " + reason);
  json::Value done = ok_value(host.post("/invoke/finalize_smart_capture"));
  EXPECT_EQ(done.find("status")->as_string(), "completed");
}

INSTANTIATE_TEST_SUITE_P(Installations, VideoWithABrokenMediaModule, ::testing::ValuesIn(kBrokenInstallations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace larkpin
