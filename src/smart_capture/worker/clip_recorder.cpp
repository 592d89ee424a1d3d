#include "smart_capture/worker/clip_recorder.h"

#include <algorithm>
#include <utility>

#include "capture_folder/capture_error_mapping.h"
#include "capture_folder/capture_folder_writer.h"
#include "platform/file_io/durable_folders.h"

namespace larkpin::smart_capture {

std::expected<std::unique_ptr<ClipRecorder>, capture_records::CaptureCommandError> ClipRecorder::start(
    capture_backend::VideoRecorderStarter& starter, platform::FileSystem& files,
    const capture_backend::ResolvedTarget& target, const platform::FolderRoot& session_directory,
    ClipTimingMs timing, capture_backend::SoundInclusion sound) {
  // Made in the folder the session holds, so that clips/ stands beside the
  // journal whatever the folder's name leads to by now.
  if (auto made = platform::create_directory_durably_beneath(files, session_directory, capture_folder::kClipsFolderName);
      !made) {
    return std::unexpected(capture_folder::capture_error_from_io(std::move(made.error())));
  }
  auto surfaces = std::make_shared<capture_backend::SensitiveSurfaces>();
  auto recorder = starter.start(target, sound, surfaces);
  if (!recorder) return std::unexpected(capture_folder::capture_error_from_platform(std::move(recorder.error())));
  return std::make_unique<ClipRecorder>(std::move(*recorder), std::move(surfaces), files, session_directory, timing);
}

ClipRecorder::ClipRecorder(std::unique_ptr<capture_backend::VideoRecorder> recorder,
                           std::shared_ptr<capture_backend::SensitiveSurfaces> surfaces, platform::FileSystem& files,
                           platform::FolderRoot directory, ClipTimingMs timing)
    : recorder_(std::move(recorder)), surfaces_(std::move(surfaces)), files_(files), directory_(std::move(directory)) {
  segment_.join_window_ms = timing.join_window_ms;
  segment_.clip_length_ms = timing.clip_length_ms;
}

void ClipRecorder::on_step(capture_records::NativeStepType kind, WorkerTime now) {
  auto [join, segment] = extend_clip_segment(segment_, kind, now.ms);
  if (join == StepJoin::Joined) {
    open_clip_ = segment;
    return;
  }
  close_clip(now);
  const platform::PathBeneath clip{directory_, std::filesystem::path(capture_folder::kClipsFolderName) / capture_folder::clip_file_name(segment.index, segment.kind)};
  // The new clip starts at the step, however long the previous one took to
  // finish: the two touch.
  if (auto started = recorder_->start_clip(clip, now.at); started) {
    open_clip_ = segment;
  } else {
    // The next step opens a clip again, under the next number.
    (void)close_pending_segment(segment_, now.ms);
    last_error_ = started.error().text();
  }
}

void ClipRecorder::cut_check(WorkerTime now, bool paused) {
  list_finished(AnswerWait::No);
  const bool over = open_clip_ && now.ms >= saturating_add(open_clip_->end_ms, segment_.join_window_ms);
  if (!paused && !over) return;
  close_clip(now);
  (void)close_pending_segment(segment_, now.ms);
}

void ClipRecorder::share_surfaces(std::vector<UiElement> surfaces) { surfaces_->replace(std::move(surfaces)); }

void ClipRecorder::close_clip(WorkerTime now) {
  auto clip = std::exchange(open_clip_, std::nullopt);
  if (!clip) return;
  // The recorder finalizes the file while the worker goes on with its
  // actions: a finish waited for here would hold every step behind it.
  finishing_.push_back(FinishingClip{*clip, std::max(now.ms, clip->start_ms), recorder_->request_finish(now.at)});
  list_finished(AnswerWait::No);
}

void ClipRecorder::await_finishes() { list_finished(AnswerWait::Yes); }

void ClipRecorder::list_finished(AnswerWait wait) {
  while (!finishing_.empty()) {
    FinishingClip& front = finishing_.front();
    auto finish = wait == AnswerWait::Yes ? std::optional(front.answer.wait()) : front.answer.poll();
    if (!finish) return;
    list(front, *finish);
    finishing_.pop_front();
  }
}

void ClipRecorder::list(const FinishingClip& clip, const capture_backend::ClipFinish& finish) {
  if (finish.error) last_error_ = finish.error->text();
  // A complete file is listed even when finishing reported an error (a
  // target closed mid-clip, a lost sound device): it plays, and leaving it
  // out would hide a recorded clip from the user.
  if (finish.error && finish.file != capture_backend::ClipFile::Finalized) return;
  capture_records::RecordedClip recorded;
  recorded.file_name = capture_folder::clip_file_name(clip.segment.index, clip.segment.kind);
  recorded.end_ms = clip.end_ms;
  recorded.start_ms = clip.segment.start_ms;
  recorded.index = clip.segment.index;
  recorded.kind = clip.segment.kind;
  recorded.step_count = clip.segment.step_count;
  clips_.push_back(std::move(recorded));
  write_index();
}

std::optional<std::string> ClipRecorder::stop(WorkerTime now) {
  close_clip(now);
  await_finishes();
  if (recorder_) {
    if (auto down = recorder_->shutdown(); !down) last_error_ = down.error().text();
    recorder_.reset();
  }
  write_index();
  return last_error_;
}

void ClipRecorder::write_index() {
  auto written = capture_folder::write_clip_index(files_, {directory_, capture_folder::kClipIndexFileName}, clips_);
  if (written) {
    index_failure_.reset();
    return;
  }
  last_error_ = written.error().message;
  index_failure_ = std::move(written.error());
}

}  // namespace larkpin::smart_capture
