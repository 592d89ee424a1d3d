// Every road that acts on a capture folder, run while another program moves
// the folder away and puts a link at its name, at each moment of the road in
// turn (just before each call the road makes to the file layer): the link
// leads to another capture, or to a folder of no capture. Whatever the
// moment, the other capture and the outside folder are never opened, read,
// written or removed through the link, and a road that answers ok did its
// work in the folder it opened. Links standing at assets/ and clips/ are
// refused the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture_folder/capture_error_mapping.h"
#include "capture_folder/session_folder.h"
#include "capture_records/clips.h"
#include "capture_records/manifest.h"
#include "cloud/still_validation.h"
#include "cloud/upload_commands.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_video_recorder.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/recovery.h"
#include "smart_capture/recovery/session_folder.h"
#include "smart_capture/worker/clip_recorder.h"
#include "support/folder_watch.h"

namespace larkpin::smart_capture {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kCaptureId = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kOtherId = "b0000000-0000-4000-8000-00000000000b";

// An interrupted capture as a session leaves it: two screenshots, one step,
// recording; its bytes tell it from any other capture's.
testing::SessionFolderBuilder interrupted_capture(const fs::path& folder, const std::string& id) {
  testing::SessionFolderBuilder b;
  b.folder = folder;
  b.session_id = id;
  b.started();
  b.state(capture_records::SessionStatus::Ready);
  b.asset(0);
  b.state(capture_records::SessionStatus::Recording);
  b.asset(1);
  b.step(0);
  b.write_journal();
  return b;
}

// The manifest a finished capture of these records has, as the still upload reads it.
capture_records::NativeCaptureManifestV1 manifest_of(const testing::SessionFolderBuilder& b) {
  capture_records::NativeCaptureManifestV1 manifest;
  manifest.session_id = b.session_id;
  manifest.project_id = "project-" + b.session_id;
  manifest.title = "capture " + b.session_id;
  manifest.created_at = "2026-01-02T03:04:05.000Z";
  for (const capture_records::JournalRecord& record : b.records) {
    if (const auto* asset = std::get_if<capture_records::AssetCommitted>(&record.value)) manifest.assets.push_back(asset->asset);
    if (const auto* step = std::get_if<capture_records::StepCommitted>(&record.value)) manifest.steps.push_back(step->step);
  }
  return manifest;
}

cloud::CloudUploadCommands upload_commands_for(const capture_records::NativeCaptureManifestV1& manifest) {
  cloud::CloudUploadCommands commands;
  commands.project_id = manifest.project_id;
  commands.project = json::Value(json::Object{{"id", json::Value(manifest.project_id)}});
  for (const capture_records::NativeAsset& asset : manifest.assets) {
    cloud::CloudAssetCommand command;
    command.asset_id = asset.id;
    command.file_path = asset.file_path;
    command.file_name = asset.file_name;
    command.sha256 = asset.sha256;
    commands.assets.push_back(std::move(command));
  }
  for (const capture_records::NativeStep& step : manifest.steps) commands.steps.push_back({step.id, json::Value()});
  return commands;
}

// Every entry below a folder with the bytes of each file and the target of
// each link, read around the file layer.
std::vector<std::string> contents_of(const fs::path& folder) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string line = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) line += " = " + read_file(it->path());
    entries.push_back(std::move(line));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The capture root with the capture the road is about; another capture in a
// folder of its own (a second capture root, a folder the user picked); and
// a folder of no capture holding copies of the capture's screenshots and a
// clip, as a link put in place of assets/ or clips/ would lead to.
struct Scene {
  testing::ScratchFolder scratch;
  fs::path root = scratch.path() / "captures";
  fs::path other_capture = scratch.path() / "other" / kOtherId;
  fs::path outside = scratch.path() / "outside";
  fs::path moved = scratch.path() / "moved";
  fs::path capture = root / kCaptureId;
  std::optional<fs::path> moved_away;  // the folder's name once the swap moved it
  testing::SessionFolderBuilder capture_records = interrupted_capture(capture, kCaptureId);
  testing::SessionFolderBuilder other_records = interrupted_capture(other_capture, kOtherId);
  platform::FolderRoot held;                   // what a road was handed already open
  std::optional<platform::FolderRoot> opened;  // what a road answered with

  Scene() {
    write_file(other_capture / "assets" / "asset-native-0000.png", "the other capture's own picture");
    fs::create_directories(outside / "clips");
    fs::copy(capture / "assets", outside / "assets");
    fs::copy_file(fs::path(LARKPIN_MP4_FIXTURES) / "h264-avc1.mp4", outside / "clips" / "clip-0001-click.mp4");
  }

  RecoveryContext context() const { return RecoveryContext{root, {}, std::chrono::system_clock::now()}; }
  // Where the capture's own folder is now.
  fs::path capture_now() const { return moved_away.value_or(capture); }
};

struct Answer {
  bool ok = false;
  std::string text;
};

template <class T, class E>
Answer answer_of(const std::expected<T, E>& result) {
  if (result) return {true, ""};
  return {false, result.error().message};
}

// What another program puts at the folder's name once it moved the folder.
struct Swap {
  const char* what;
  fs::path (*target)(const Scene&);
};

const Swap kSwaps[] = {
    {"a link to another capture", [](const Scene& s) { return s.other_capture; }},
    {"a link to a folder of no capture", [](const Scene& s) { return s.outside; }},
};

// The folder a road acts on, where it stands when the swap comes; none while
// the road has not made it yet.
using SwappedFolder = std::optional<fs::path> (*)(const Scene&);

std::optional<fs::path> the_capture(const Scene& s) { return s.capture; }

// The session folder a new session is making beside the capture.
std::optional<fs::path> the_new_session_folder(const Scene& s) {
  for (const fs::directory_entry& entry : fs::directory_iterator(s.root)) {
    if (entry.path() != s.capture && !entry.is_symlink() && entry.is_directory()) return entry.path();
  }
  return std::nullopt;
}

struct Road {
  const char* name;
  SwappedFolder swapped_folder;
  std::function<void(Scene&, platform::FileSystem&)> arrange;
  std::function<Answer(Scene&, platform::FileSystem&)> run;
  // What an answer of ok stands for in the folder the road opened.
  std::function<void(const Scene&)> expect_done;
};

bool holds_capture_files(const fs::path& folder) {
  return fs::exists(folder / "journal.jsonl") || fs::exists(folder / "assets" / "asset-native-0000.png");
}

const std::vector<Road>& roads() {
  static const std::vector<Road> table = {
      {"discard", the_capture, nullptr,
       [](Scene& s, platform::FileSystem& files) { return answer_of(discard_recovered_capture(files, s.context(), kCaptureId)); },
       [](const Scene& s) { EXPECT_FALSE(holds_capture_files(s.capture_now())); }},
      {"keep", the_capture, nullptr,
       [](Scene& s, platform::FileSystem& files) { return answer_of(preserve_recovered_capture(files, s.context(), kCaptureId)); },
       [](const Scene& s) {
         EXPECT_NE(read_file(s.capture_now() / "manifest-v1.json").find(kCaptureId), std::string::npos);
         EXPECT_NE(read_file(s.capture_now() / "journal.jsonl").find("\"completed\""), std::string::npos);
         EXPECT_TRUE(fs::exists(s.capture_now() / "recovered-partial.json"));
       }},
      {"listing", the_capture, nullptr,
       [](Scene& s, platform::FileSystem& files) {
         auto listed = recoverable_sessions(files, s.context());
         if (!listed) return Answer{false, listed.error().message};
         Answer answer{true, ""};
         for (const capture_records::RecoverableSession& session : *listed) {
           answer.text += session.session_id + (session.corrupt ? " corrupt;" : " sound;");
         }
         return answer;
       },
       nullptr},
      {"session folder creation", the_new_session_folder, nullptr,
       [](Scene& s, platform::FileSystem& files) {
         const capture_folder::SessionStart start{"new", {}, {}};
         auto opened = capture_folder::open_session_folder(
             files, s.root, start, [&](capture_folder::OpenedSessionFolder folder) { s.opened = folder.directory; },
             [&]() -> capture_folder::WriteOutcome {
               auto png = files.open_for_writing_beneath(*s.opened, "assets/asset-native-0000.png",
                                                         platform::WriteMode::CreateNew);
               if (!png) return std::unexpected(capture_folder::capture_error_from_io(png.error()));
               return {};
             });
         return answer_of(opened);
       },
       [](const Scene& s) {
         ASSERT_TRUE(s.opened);
         platform::PosixFileSystem files;
         auto now = files.path_now(*s.opened);
         ASSERT_TRUE(now);
         EXPECT_EQ(now->parent_path(), s.moved_away ? s.moved.parent_path() : s.root);
         EXPECT_NE(read_file(*now / "journal.jsonl").find("session-started"), std::string::npos);
         EXPECT_TRUE(fs::is_regular_file(*now / "assets" / "asset-native-0000.png"));
       }},
      {"start of a video capture", the_capture,
       [](Scene& s, platform::FileSystem& files) {
         // The session holds its folder from its creation on.
         auto held = files.open_folder(s.capture);
         ASSERT_TRUE(held);
         s.held = *held;
       },
       [](Scene& s, platform::FileSystem& files) {
         fakes::FakeVideoRecorderStarter starter;
         auto recorder = ClipRecorder::start(starter, files, capture_backend::ResolvedTarget{}, s.held, {},
                                             capture_backend::SoundInclusion::Without);
         return answer_of(recorder);
       },
       [](const Scene& s) { EXPECT_TRUE(fs::is_directory(s.capture_now() / "clips")); }},
      {"still upload", the_capture,
       [](Scene& s, platform::FileSystem&) {
         write_file(s.capture / "manifest-v1.json", capture_records::manifest_file_text(manifest_of(s.capture_records)));
         write_file(s.other_capture / "manifest-v1.json",
                    capture_records::manifest_file_text(manifest_of(s.other_records)));
       },
       [](Scene& s, platform::FileSystem& files) {
         const auto commands = upload_commands_for(manifest_of(s.capture_records));
         auto prepared = cloud::prepare_native_upload(files, s.capture.string(), commands);
         if (prepared) s.opened = *prepared;
         return answer_of(prepared);
       },
       [](const Scene& s) {
         ASSERT_TRUE(s.opened);
         platform::PosixFileSystem files;
         EXPECT_EQ(files.path_now(*s.opened), fs::canonical(s.capture_now()));
       }},
  };
  return table;
}

// Moves the folder away and puts the link at its name, once.
void swap_folder(Scene& s, const Road& road, const Swap& swap) {
  if (s.moved_away) return;
  std::optional<fs::path> folder = road.swapped_folder(s);
  if (!folder || !fs::is_directory(fs::symlink_status(*folder))) return;
  fs::rename(*folder, s.moved);
  fs::create_directory_symlink(swap.target(s), *folder);
  s.moved_away = s.moved;
}

constexpr std::size_t kUndisturbed = std::numeric_limits<std::size_t>::max();

struct RoadRun {
  Answer answer;
  std::size_t calls = 0;
  std::string swapped_before;  // the call the swap came just before
  std::vector<std::string> reached_elsewhere;
};

// One run of the road with the swap just before call number `moment` (none
// when the road makes fewer calls).
RoadRun run_with_swap_at(Scene& s, const Road& road, const Swap& swap, std::size_t moment) {
  platform::PosixFileSystem real;
  fakes::FakeFileSystem files(real);
  test_support::FolderWatch watch({s.other_capture, s.outside});
  EXPECT_TRUE(watch.watching());
  RoadRun run;
  files.before_call = [&](std::string_view call) {
    if (run.calls++ != moment) return;
    swap_folder(s, road, swap);
    if (s.moved_away) run.swapped_before = std::string(call);
  };
  run.answer = road.run(s, files);
  run.reached_elsewhere = watch.events();
  return run;
}

// Runs the road once with the swap at `moment` and checks what it reached;
// answers how many calls the road made.
std::size_t check_road_with_swap_at(const Road& road, const Swap& swap, std::size_t moment) {
  Scene s;
  platform::PosixFileSystem files;
  if (road.arrange) road.arrange(s, files);
  const std::vector<std::string> other_before = contents_of(s.other_capture);
  const std::vector<std::string> outside_before = contents_of(s.outside);
  RoadRun run = run_with_swap_at(s, road, swap, moment);
  SCOPED_TRACE((s.moved_away ? "swapped before call " + std::to_string(moment) + " (" + run.swapped_before + ")"
                             : std::string("undisturbed")) +
               ", answered " + (run.answer.ok ? "ok " : "failed ") + run.answer.text);
  EXPECT_EQ(run.reached_elsewhere, std::vector<std::string>{});
  EXPECT_EQ(contents_of(s.other_capture), other_before);
  EXPECT_EQ(contents_of(s.outside), outside_before);
  if (!s.moved_away) {
    EXPECT_TRUE(run.answer.ok) << "undisturbed, the road does its work";
  }
  if (run.answer.ok && road.expect_done) road.expect_done(s);
  return run.calls;
}

TEST(FolderSwapRoads, NoRoadReachesWhatALinkAtTheFoldersNameLeadsTo) {
  for (const Road& road : roads()) {
    for (const Swap& swap : kSwaps) {
      SCOPED_TRACE(std::string(road.name) + ", " + swap.what);
      const std::size_t calls = check_road_with_swap_at(road, swap, kUndisturbed);
      for (std::size_t moment = 0; moment < calls; ++moment) check_road_with_swap_at(road, swap, moment);
    }
  }
}

// A link in place of assets/ or clips/ leads to copies outside the capture:
// the listing and the keep take none of them for the capture's.
TEST(FolderSwapRoads, ALinkAtAssetsOrClipsIsNoPartOfTheCapture) {
  struct Case {
    const char* name;
    const char* linked;  // the folder of the capture a link takes the place of
    bool listed_sound;
    bool kept;
  };
  for (const Case& c : {Case{"assets/ a link to copies of the screenshots", "assets", false, false},
                        Case{"clips/ a link to a folder of clips", "clips", true, true}}) {
    SCOPED_TRACE(c.name);
    Scene s;
    if (fs::exists(s.capture / c.linked)) fs::rename(s.capture / c.linked, s.moved);
    fs::create_directory_symlink(s.outside / c.linked, s.capture / c.linked);
    const std::vector<std::string> outside_before = contents_of(s.outside);
    platform::PosixFileSystem files;
    test_support::FolderWatch watch({s.other_capture, s.outside});

    auto listed = recoverable_sessions(files, s.context());
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].corrupt, !c.listed_sound);
    auto kept = preserve_recovered_capture(files, s.context(), kCaptureId);
    if (c.kept) {
      ASSERT_TRUE(kept) << kept.error().message;
      EXPECT_EQ(read_file(s.capture / "clips.json"), "[]\n");
    } else {
      ASSERT_FALSE(kept);
      EXPECT_EQ(kept.error().message, kCorruptSessionMessage);
    }

    EXPECT_EQ(watch.events(), std::vector<std::string>{});
    EXPECT_EQ(contents_of(s.outside), outside_before);
  }
}

}  // namespace
}  // namespace larkpin::smart_capture
