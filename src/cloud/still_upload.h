#pragma once
// The upload of a finished still capture as a cloud project: create (or
// read) the project, every asset as a multipart form, every step, finalize;
// progress kept in the outbox after each request that succeeded.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "cloud/cloud_error.h"
#include "cloud/connection.h"
#include "cloud/stored_credential.h"
#include "cloud/upload_commands.h"
#include "json/value.h"

namespace larkpin::cloud {

enum class DeleteAfterUpload : std::uint8_t { No, Yes };

struct ImportTarget {
  std::string project_id;
  std::uint64_t expected_revision = 0;
};

// Blocking. Answers the compact CloudUploadResult.
std::expected<std::string, CloudError> upload_still_capture(ConnectionState& connection, const std::string& directory,
                                                            const CloudUploadCommands& commands,
                                                            DeleteAfterUpload delete_after_upload);

// POST /api/projects; the revision of the new project.
std::expected<std::uint64_t, CloudError> create_cloud_project(platform::HttpClient& client,
                                                              const StoredCredential& credential, json::Value payload,
                                                              const std::optional<ImportTarget>& target);

// A project id as it may stand in a request path: refused when it is "." or
// "..", or holds "/", "?", "#", "%", white space or a control character.
bool is_safe_path_id(std::string_view id);
// Percent-encoded as one path segment.
std::string path_segment(std::string_view id);

// devicePixelRatio in the shortest decimal that reads back, no exponent, no
// fraction when whole.
std::string pixel_ratio_text(double value);

}  // namespace larkpin::cloud
