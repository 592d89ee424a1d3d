#pragma once
// What a video capture folder yields for an upload, read once before any
// request: the manifest of a desktop recording, the clips of clips.json that
// are complete MP4s of a supported kind inside the folder's own clips
// folder, the warnings for the clips left out, and a fingerprint of all of
// it, so that a later run can tell whether the capture changed meanwhile.
//
// The folder is opened once, by the plan, and held: the manifest, clips.json
// and every clip are read beneath it with no link followed in any name, and
// the upload reads and writes beneath the same folder, whatever its name
// leads to meanwhile.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "capture_records/clips.h"
#include "capture_records/manifest.h"
#include "cloud/cloud_error.h"
#include "mp4/mp4_box_reader.h"
#include "platform/file_system.h"

namespace larkpin::cloud::video {

struct ClipFileCheck {
  platform::PathBeneath path;  // "clips/<fileName>" beneath the held capture folder
  mp4::Mp4Summary summary;
  std::uint64_t size_bytes = 0;
  std::string sha256;
};

// The link of a clip to the step that opened it cannot be restored when
// its file name occurs more than once in clips.json.
enum class ClipName : std::uint8_t { Unique, Duplicate };

struct PlannedClip {
  capture_records::RecordedClip clip;
  ClipFileCheck file;
  ClipName name = ClipName::Unique;
};

struct VideoUploadPlan {
  platform::FolderRoot folder;  // held since the plan's first read
  capture_records::NativeCaptureManifestV1 manifest;
  std::vector<PlannedClip> clips;  // ascending start_ms, stable
  std::vector<std::string> warnings;
  std::uint64_t total_clips = 0;
  std::uint64_t uploadable_clips = 0;
  std::string fingerprint;  // 64 lower-case hexadecimal digits
};

// Blocking: opens the folder, reads and hashes every clip file.
std::expected<VideoUploadPlan, CloudError> plan_video_upload(platform::FileSystem& files, const std::string& directory);

// The failure text alone when the clip cannot be used. The file is opened
// once and its box structure, length and digest all come from that open
// file. A link on the way (at the clip or at "clips") is never followed: one
// leading out of the capture folder is "녹화 폴더 밖의 파일", any other
// "Too many levels of symbolic links (os error 40)".
std::expected<ClipFileCheck, std::string> check_recording_clip(platform::FileSystem& files,
                                                              const platform::FolderRoot& capture_folder,
                                                              std::string_view file_name);

// A clips.json entry names one plain ".mp4" file: no separator of either
// kind, no drive, no root, no "." or "..", whatever the platform.
bool is_bare_clip_file_name(std::string_view file_name);

// {"totalClips","uploadableClips","warnings"}, compact.
std::string video_inspection_json(const VideoUploadPlan& plan);
std::expected<std::string, CloudError> inspect_video_capture_folder(platform::FileSystem& files,
                                                                    const std::string& directory);

}  // namespace larkpin::cloud::video
