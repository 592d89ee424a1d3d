// The clips of an interrupted video capture after it is kept: every clip whose
// MP4 is complete is listed, the one cut off mid-recording is not, and one no
// list named only once it is on the disk, its span ending where the next
// clip's starts; a keep that cannot read or sync a clip fails and can be
// tried again. The clips are real ffmpeg MP4 files (0.5 s of H.264) and cut
// copies of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture_folder/clip_files.h"
#include "capture_folder/sample_capture.h"
#include "cloud/video/video_plan.h"
#include "fakes/fake_file_system.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/clip_recovery.h"
#include "smart_capture/recovery/recovery.h"
#include "smart_capture/recovery/session_folder.h"

namespace larkpin::smart_capture {
namespace {

using capture_records::ClipIndex;
using capture_records::NativeStepType;
using capture_records::RecordedClip;
using capture_records::SessionStatus;
namespace fs = std::filesystem;

const fs::path kCompleteMp4 = fs::path(LARKPIN_MP4_FIXTURES) / "h264-avc1.mp4";
constexpr std::uint64_t kCompleteMp4DurationMs = 500;

RecordedClip listed(std::uint32_t index, NativeStepType kind, std::uint64_t start_ms, std::uint64_t end_ms,
                    std::uint32_t steps) {
  return RecordedClip{end_ms, capture_folder::clip_file_name(index, kind), index, kind, start_ms, steps};
}

enum class ClipFile { Complete, CutOff };

class ClipRecovery : public ::testing::Test {
 protected:
  ClipRecovery() {
    builder_.folder = scratch_ / "captures" / testing::kSessionId;
    builder_.started();
    builder_.state(SessionStatus::Ready);
    builder_.asset(0);
    builder_.state(SessionStatus::Recording);
  }

  // Steps of the given kinds at the given times, each with its after image.
  void steps(const std::vector<std::pair<NativeStepType, std::uint64_t>>& at) {
    for (std::uint32_t k = 0; k < at.size(); ++k) {
      builder_.asset(k + 1);
      builder_.step(k, at[k].first, at[k].second);
    }
  }

  void clip(const std::string& name, ClipFile kind) {
    fs::create_directories(clips());
    std::string bytes = testing::read_file(kCompleteMp4);
    // The recorder writes the movie box last, so a clip still being recorded
    // when the process died stops somewhere in its media data.
    if (kind == ClipFile::CutOff) bytes.resize(bytes.size() / 2);
    testing::write_file(clips() / name, bytes);
  }

  void list(const std::string& file, const ClipIndex& clips) {
    testing::write_file(builder_.folder / file, capture_records::clip_index_file_text(clips));
  }

  std::expected<std::string, capture_records::CaptureCommandError> preserve() { return preserve_with(files_); }
  std::expected<std::string, capture_records::CaptureCommandError> preserve_with(platform::FileSystem& files) {
    builder_.write_journal();
    return preserve_recovered_capture(files, context(), testing::kSessionId);
  }

  RecoveryContext context() const { return RecoveryContext{scratch_ / "captures", {}, std::chrono::system_clock::now()}; }

  bool offered_for_recovery() {
    auto sessions = recoverable_sessions(files_, context());
    EXPECT_TRUE(sessions) << sessions.error().message;
    return sessions && std::ranges::any_of(*sessions, [](const capture_records::RecoverableSession& session) {
             return session.session_id == testing::kSessionId;
           });
  }

  std::optional<ClipIndex> index_on_disk() const {
    if (!fs::exists(builder_.folder / "clips.json")) return std::nullopt;
    auto clips = capture_records::read_clip_index_text(testing::read_file(builder_.folder / "clips.json"));
    EXPECT_TRUE(clips);
    return clips ? std::optional<ClipIndex>(*clips) : std::nullopt;
  }

  fs::path clips() const { return builder_.folder / "clips"; }

  // Two complete clips, the first listed in clips.json; the listed one.
  RecordedClip list_one_of_two_clips() {
    steps({{NativeStepType::Click, 1000}, {NativeStepType::Input, 3000}});
    const RecordedClip first = listed(1, NativeStepType::Click, 1000, 2600, 1);
    list("clips.json", {first});
    clip("clip-0001-click.mp4", ClipFile::Complete);
    clip("clip-0002-input.mp4", ClipFile::Complete);
    return first;
  }

  // The two clips of list_one_of_two_clips: a keep through the failing file
  // system fails with the error and leaves the list and the capture as they
  // were; a keep once the fault is gone lists both.
  void refused_then_kept(platform::FileSystem& failing, const RecordedClip& first,
                         const capture_records::CaptureCommandError& expected) {
    auto refused = preserve_with(failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), expected);
    EXPECT_EQ(index_on_disk(), ClipIndex{first});
    EXPECT_FALSE(fs::exists(builder_.folder / "recovered-partial.json"));
    EXPECT_TRUE(offered_for_recovery());

    auto kept = preserve();
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(index_on_disk(), (ClipIndex{first, listed(2, NativeStepType::Input, 3000, 3000 + kCompleteMp4DurationMs, 1)}));
    EXPECT_FALSE(offered_for_recovery());
  }

  testing::ScratchFolder scratch_;
  platform::PosixFileSystem files_;
  testing::SessionFolderBuilder builder_;
};

// The kill during finalizing: the last clip's listing was written to the
// temporary file, but never renamed over clips.json.
TEST_F(ClipRecovery, AClipListedOnlyInAnUnrenamedListIsKeptAndCounted) {
  steps({{NativeStepType::Click, 1000}});
  clip("clip-0001-click.mp4", ClipFile::Complete);
  const ClipIndex pending{listed(1, NativeStepType::Click, 1000, 2600, 1)};
  list("clips.json.tmp", pending);

  auto kept = preserve();
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(index_on_disk(), pending);
  EXPECT_FALSE(fs::exists(builder_.folder / "clips.json.tmp"));
  auto counted = cloud::video::inspect_video_capture_folder(files_, builder_.folder.string());
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(*counted, R"({"totalClips":1,"uploadableClips":1,"warnings":[]})");
}

TEST_F(ClipRecovery, OnlyCompleteClipsAreListedInClipOrder) {
  steps({{NativeStepType::Click, 1000}, {NativeStepType::Scroll, 4000}, {NativeStepType::Input, 8000}});
  const RecordedClip first = listed(1, NativeStepType::Click, 1000, 2600, 1);
  const RecordedClip second = listed(2, NativeStepType::Scroll, 4000, 5600, 1);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, ClipFile>> files;
    std::optional<ClipIndex> committed;
    std::optional<std::string> pending_text;  // clips.json.tmp as the crash left it
    ClipIndex expected;
  };
  const std::string pending_both = capture_records::clip_index_file_text({first, second});
  const std::vector<Case> cases = {
      {"the newer temporary list adds the clip the committed one lacks; the clip in flight is left out",
       {{"clip-0001-click.mp4", ClipFile::Complete},
        {"clip-0002-scroll.mp4", ClipFile::Complete},
        {"clip-0003-input.mp4", ClipFile::CutOff}},
       ClipIndex{first},
       pending_both,
       {first, second}},
      {"a listed clip without its movie box is no longer listed",
       {{"clip-0001-click.mp4", ClipFile::Complete}, {"clip-0002-scroll.mp4", ClipFile::CutOff}},
       ClipIndex{first, second},
       std::nullopt,
       {first}},
      {"a temporary list cut off while it was written lists nothing",
       {{"clip-0001-click.mp4", ClipFile::Complete}},
       ClipIndex{first},
       pending_both.substr(0, pending_both.size() / 2),
       {first}},
      {"a clip folder with only the clip in flight gives an empty list",
       {{"clip-0001-click.mp4", ClipFile::CutOff}},
       std::nullopt,
       std::nullopt,
       {}},
      {"files of other names are not clips",
       {{"clip-0001-click.mp4", ClipFile::Complete},
        {"clip-1-click.mp4", ClipFile::Complete},
        {"clip-0002-swipe.mp4", ClipFile::Complete},
        {"clip-0002-scroll.mp4.tmp", ClipFile::Complete}},
       ClipIndex{first},
       std::nullopt,
       {first}},
  };
  for (const Case& c : cases) {
    fs::remove_all(clips());
    fs::remove(builder_.folder / "clips.json");
    fs::remove(builder_.folder / "clips.json.tmp");
    for (const auto& [name, kind] : c.files) clip(name, kind);
    if (c.committed) list("clips.json", *c.committed);
    if (c.pending_text) testing::write_file(builder_.folder / "clips.json.tmp", *c.pending_text);
    auto kept = preserve();
    ASSERT_TRUE(kept) << c.name << ": " << kept.error().message;
    EXPECT_EQ(index_on_disk(), c.expected) << c.name;
  }
}

// Killed after a clip's file was finished but before any list named it: the
// clip is opened by the first step of its kind after the listed clips and
// covers the steps that came while it ran.
// A finalize whose clip list could not be written leaves the capture
// finalizing, its clips unlisted. While what blocked the list stands, the
// keep names it; once it is gone, the keep lists every clip and the video
// side counts them.
TEST_F(ClipRecovery, AClipListThatCouldNotBeWrittenIsRebuiltOnceWhatBlockedItIsGone) {
  steps({{NativeStepType::Click, 1000}});
  builder_.state(SessionStatus::Finalizing);
  clip("clip-0001-click.mp4", ClipFile::Complete);
  const fs::path blocker = builder_.folder / "clips.json.tmp";
  fs::create_directories(blocker);

  auto refused = preserve();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, blocker.string() + ": File exists (os error 17)");
  EXPECT_FALSE(cloud::video::inspect_video_capture_folder(files_, builder_.folder.string()));

  fs::remove(blocker);
  auto kept = preserve();
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(index_on_disk(), (ClipIndex{listed(1, NativeStepType::Click, 1000, 1000 + kCompleteMp4DurationMs, 1)}));
  auto counted = cloud::video::inspect_video_capture_folder(files_, builder_.folder.string());
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(*counted, R"({"totalClips":1,"uploadableClips":1,"warnings":[]})");
}

TEST_F(ClipRecovery, AnUnlistedCompleteClipTakesTheStepsTheJournalGivesIt) {
  steps({{NativeStepType::Click, 1000},
         {NativeStepType::Input, 3000},
         {NativeStepType::Click, 3100},
         {NativeStepType::Scroll, 3400},
         {NativeStepType::Click, 9000}});
  const RecordedClip first = listed(1, NativeStepType::Click, 1000, 2600, 1);
  list("clips.json", {first});
  clip("clip-0001-click.mp4", ClipFile::Complete);
  clip("clip-0002-input.mp4", ClipFile::Complete);
  clip("clip-0003-click.mp4", ClipFile::CutOff);

  ASSERT_TRUE(preserve());
  EXPECT_EQ(index_on_disk(), (ClipIndex{first, listed(2, NativeStepType::Input, 3000, 3000 + kCompleteMp4DurationMs, 3)}));
}

// A clip no list named may never have reached the disk (the recorder died
// between the trailer and its sync): the list rebuilt from clips/ names it
// only once its bytes and its entry are synced.
TEST_F(ClipRecovery, AnUnlistedClipIsSyncedWithItsFolderBeforeTheRebuiltListNamesIt) {
  list_one_of_two_clips();
  fakes::FakeFileSystem noting(files_);

  ASSERT_TRUE(preserve_with(noting));
  std::vector<std::string> clip_steps;
  for (const std::string& step : noting.durable_steps) {
    if (step.find("clips") != std::string::npos) clip_steps.push_back(step);
  }
  const std::string folder = builder_.folder.string();
  EXPECT_EQ(clip_steps, (std::vector<std::string>{"sync " + folder + "/clips/clip-0002-input.mp4",
                                                  "sync folder " + folder + "/clips", "sync " + folder + "/clips.json.tmp",
                                                  "rename " + folder + "/clips.json"}));
  EXPECT_EQ(index_on_disk()->size(), 2u);
}

enum class FailingSync { UnlistedClip, ClipsFolder };

struct SyncFault {
  const char* name;
  FailingSync failing;
  int os_code;
  capture_records::CaptureCommandError expected;
};

void PrintTo(const SyncFault& fault, std::ostream* out) { *out << fault.name; }

class ClipSyncFault : public ClipRecovery, public ::testing::WithParamInterface<SyncFault> {};

// A keep whose sync of an unlisted clip or of clips/ fails must not close the
// capture without the clip: it fails as a failed write of the keep does,
// leaves the capture offered and its list as it was, and a keep once the
// fault is gone lists the clip.
TEST_P(ClipSyncFault, FailsTheKeepAndALaterKeepListsTheClip) {
  const RecordedClip first = list_one_of_two_clips();
  fakes::FakeFileSystem failing(files_);
  if (GetParam().failing == FailingSync::ClipsFolder) {
    failing.faults.sync_directory_os_code = GetParam().os_code;
  } else {
    failing.faults.sync_os_code = GetParam().os_code;
    failing.faults.sync_only_of = clips() / "clip-0002-input.mp4";
  }

  refused_then_kept(failing, first, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ClipRecovery, ClipSyncFault,
    ::testing::Values(
        SyncFault{"UnlistedClip", FailingSync::UnlistedClip, EIO,
                  {capture_records::CaptureErrorCode::FileWriteFailed, "Input/output error (os error 5)",
                   capture_records::Recovery::Retry}},
        SyncFault{"ClipsFolderOnAFullDisk", FailingSync::ClipsFolder, ENOSPC,
                  {capture_records::CaptureErrorCode::DiskFull, "No space left on device (os error 28)",
                   capture_records::Recovery::FreeSpace}}),
    [](const ::testing::TestParamInfo<SyncFault>& info) { return std::string(info.param.name); });

enum class ReadStep { ListingClips, KindCheck, Open, Mp4Check };
enum class FaultyClip { Listed, Unlisted };

struct ReadFault {
  const char* name;
  ReadStep step;
  FaultyClip clip;
  int os_code;
  const char* message;
};

void PrintTo(const ReadFault& fault, std::ostream* out) { *out << fault.name; }

class ClipReadFault : public ClipRecovery, public ::testing::WithParamInterface<ReadFault> {};

// A clip the disk could not give is not one known to be incomplete: the keep
// fails with the error rather than close the capture without it, and leaves
// the list and the capture as they were.
TEST_P(ClipReadFault, FailsTheKeepAndALaterKeepListsTheClips) {
  const RecordedClip first = list_one_of_two_clips();
  fakes::FakeFileSystem failing(files_);
  const ReadFault& fault = GetParam();
  fakes::FakeFileSystem::Faults& f = failing.faults;
  f.reads_only_of = clips() / (fault.clip == FaultyClip::Listed ? "clip-0001-click.mp4" : "clip-0002-input.mp4");
  switch (fault.step) {
    case ReadStep::ListingClips:
      f.reads_only_of = clips();
      f.list_directory_os_code = fault.os_code;
      break;
    case ReadStep::KindCheck: f.entry_kind_os_code = fault.os_code; break;
    case ReadStep::Open: f.open_for_reading_os_code = fault.os_code; break;
    case ReadStep::Mp4Check: f.read_os_code = fault.os_code; break;
  }

  refused_then_kept(failing, first,
                    {capture_records::CaptureErrorCode::FileWriteFailed, fault.message, capture_records::Recovery::Retry});
}

INSTANTIATE_TEST_SUITE_P(
    ClipRecovery, ClipReadFault,
    ::testing::Values(
        ReadFault{"ListingClips", ReadStep::ListingClips, FaultyClip::Unlisted, EIO, "Input/output error (os error 5)"},
        ReadFault{"KindOfAnUnlistedClip", ReadStep::KindCheck, FaultyClip::Unlisted, EIO, "Input/output error (os error 5)"},
        ReadFault{"KindOfAListedClip", ReadStep::KindCheck, FaultyClip::Listed, EACCES, "Permission denied (os error 13)"},
        ReadFault{"OpeningAnUnlistedClip", ReadStep::Open, FaultyClip::Unlisted, EMFILE, "Too many open files (os error 24)"},
        ReadFault{"OpeningAListedClip", ReadStep::Open, FaultyClip::Listed, EACCES, "Permission denied (os error 13)"},
        ReadFault{"ReadingAnUnlistedClip", ReadStep::Mp4Check, FaultyClip::Unlisted, EIO, "Input/output error (os error 5)"},
        ReadFault{"ReadingAListedClip", ReadStep::Mp4Check, FaultyClip::Listed, EIO, "Input/output error (os error 5)"}),
    [](const ::testing::TestParamInfo<ReadFault>& info) { return std::string(info.param.name); });

struct RebuiltSpans {
  const char* name;
  std::vector<std::pair<NativeStepType, std::uint64_t>> steps;
  ClipIndex listed;
  std::vector<std::string> files;
  ClipIndex expected;
};

void PrintTo(const RebuiltSpans& spans, std::ostream* out) { *out << spans.name; }

class RebuiltClipSpans : public ClipRecovery, public ::testing::WithParamInterface<RebuiltSpans> {};

// A clip's file runs up to a frame past its close, and the step that closed
// it opened the next clip: rebuilt spans touch there, as the recorded ones
// do, and no step lies in two clips.
TEST_P(RebuiltClipSpans, EndWhereTheNextClipStarts) {
  steps(GetParam().steps);
  if (!GetParam().listed.empty()) list("clips.json", GetParam().listed);
  for (const std::string& file : GetParam().files) clip(file, ClipFile::Complete);
  ASSERT_TRUE(preserve());
  EXPECT_EQ(index_on_disk(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ClipRecovery, RebuiltClipSpans,
    ::testing::Values(
        RebuiltSpans{"TwoUnlistedClips",
                     {{NativeStepType::Click, 1000}, {NativeStepType::Input, 1480}},
                     {},
                     {"clip-0001-click.mp4", "clip-0002-input.mp4"},
                     {listed(1, NativeStepType::Click, 1000, 1480, 1), listed(2, NativeStepType::Input, 1480, 1980, 1)}},
        // The finish of the middle clip failed, so no list named it.
        RebuiltSpans{"AnUnlistedClipBetweenListedOnes",
                     {{NativeStepType::Click, 1000}, {NativeStepType::Input, 1480}, {NativeStepType::Click, 1900}},
                     {listed(1, NativeStepType::Click, 1000, 1480, 1), listed(3, NativeStepType::Click, 1900, 2500, 1)},
                     {"clip-0001-click.mp4", "clip-0002-input.mp4", "clip-0003-click.mp4"},
                     {listed(1, NativeStepType::Click, 1000, 1480, 1), listed(2, NativeStepType::Input, 1480, 1900, 1),
                      listed(3, NativeStepType::Click, 1900, 2500, 1)}}),
    [](const ::testing::TestParamInfo<RebuiltSpans>& info) { return std::string(info.param.name); });

TEST_F(ClipRecovery, AStillCaptureGetsNoClipList) {
  steps({{NativeStepType::Click, 1000}});
  ASSERT_TRUE(preserve());
  EXPECT_FALSE(fs::exists(builder_.folder / "clips.json"));
  EXPECT_EQ(recover_clip_index(files_, platform::FolderRoot::not_held(builder_.folder), {}), std::nullopt);
}

}  // namespace
}  // namespace larkpin::smart_capture
