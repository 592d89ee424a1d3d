#pragma once
// The upload plan of a still capture as the web interface sends it with
// upload_capture_to_cloud: the project payload, one command per asset and
// one per step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/de.h"
#include "json/value.h"
#include "commands/managers.h"

namespace larkpin::cloud {

struct CloudAssetCommand {
  std::string asset_id;
  std::string file_path;
  std::string file_name;
  std::string mime_type;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t css_width = 0;
  std::uint64_t css_height = 0;
  double device_pixel_ratio = 0;
  std::string sha256;
  std::string captured_at;
  std::string producer;
  json::Value capture;
};

struct CloudStepCommand {
  std::string client_step_id;
  json::Value content;  // every other member of the step object
};

struct CloudUploadCommands final : commands::CloudUploadCommands {
  std::string project_id;
  std::optional<std::string> target_project_id;
  std::optional<std::uint64_t> expected_revision;
  json::Value project;
  std::vector<CloudAssetCommand> assets;
  std::vector<CloudStepCommand> steps;
};

json::Result<void> read_json(json::Deserializer& d, CloudAssetCommand& out);
json::Result<void> read_json(json::Deserializer& d, CloudStepCommand& out);
json::Result<void> read_json(json::Deserializer& d, CloudUploadCommands& out);

}  // namespace larkpin::cloud
