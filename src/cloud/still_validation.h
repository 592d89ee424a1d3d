#pragma once
// The check of a still upload plan against its capture folder before any
// request: the same project, a complete import target, the same assets whose
// files lie inside the folder and still have their SHA-256, the same steps,
// and no video clips.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "cloud/cloud_error.h"
#include "cloud/upload_commands.h"
#include "platform/file_system.h"

namespace larkpin::cloud {

// The folder is opened once, here, a link at its own name refused as a link
// ("Too many levels of symbolic links (os error 40)"), and every file is read
// beneath it without following a link; the answer holds that folder (its
// path as given) for the upload to read, record and remove beneath, whatever
// the path leads to later.
std::expected<platform::FolderRoot, CloudError> prepare_native_upload(platform::FileSystem& files,
                                                                      const std::string& directory,
                                                                      const CloudUploadCommands& commands);

// 1 to 120 characters, each an ASCII letter or digit, "-", "." or "_".
bool is_valid_cloud_id(std::string_view text);

// Refused with "video_upload_unsupported" when the folder holds clips.
std::expected<void, CloudError> refuse_video_capture_upload(platform::FileSystem& files,
                                                            const platform::FolderRoot& folder);

}  // namespace larkpin::cloud
