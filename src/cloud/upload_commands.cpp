/*
 * Reads the upload plan from JSON. The plan and its asset commands have fixed members and go
 * through a shape table that pairs each key with a field. A step is open-ended, so its reader
 * takes the whole value, lifts out the id and keeps the rest as content.
 */
#include "cloud/upload_commands.h"

namespace larkpin::cloud {

namespace {

// The number in the type, the one in the text and the list of fields have to change together when
// a member is added.
constexpr json::RecordShape<CloudAssetCommand, 13> kAssetShape{
    "struct CloudAssetCommand", "struct CloudAssetCommand with 13 elements", json::UnknownKeys::Skip,
    {json::field<&CloudAssetCommand::asset_id>("assetId"), json::field<&CloudAssetCommand::file_path>("filePath"),
     json::field<&CloudAssetCommand::file_name>("fileName"), json::field<&CloudAssetCommand::mime_type>("mimeType"),
     json::field<&CloudAssetCommand::width>("width"), json::field<&CloudAssetCommand::height>("height"),
     json::field<&CloudAssetCommand::css_width>("cssWidth"), json::field<&CloudAssetCommand::css_height>("cssHeight"),
     json::field<&CloudAssetCommand::device_pixel_ratio>("devicePixelRatio"),
     json::field<&CloudAssetCommand::sha256>("sha256"), json::field<&CloudAssetCommand::captured_at>("capturedAt"),
     json::field<&CloudAssetCommand::producer>("producer"), json::field<&CloudAssetCommand::capture>("capture")}};

constexpr json::RecordShape<CloudUploadCommands, 6> kCommandsShape{
    "struct CloudUploadCommands", "struct CloudUploadCommands with 6 elements", json::UnknownKeys::Skip,
    {json::field<&CloudUploadCommands::project_id>("projectId"),
     json::field<&CloudUploadCommands::target_project_id>("targetProjectId"),
     json::field<&CloudUploadCommands::expected_revision>("expectedRevision"),
     json::field<&CloudUploadCommands::project>("project"), json::field<&CloudUploadCommands::assets>("assets"),
     json::field<&CloudUploadCommands::steps>("steps")}};

}  // namespace

json::Result<void> read_json(json::Deserializer& d, CloudAssetCommand& out) { return kAssetShape.read(d, out); }

json::Result<void> read_json(json::Deserializer& d, CloudUploadCommands& out) { return kCommandsShape.read(d, out); }

// {"clientStepId":"s1","title":"A","n":2} gives the id "s1" and the content {"title":"A","n":2},
// in the order of the input. On an error out may already hold the id, so callers must not use it
// then.
json::Result<void> read_json(json::Deserializer& d, CloudStepCommand& out) {
  auto value = d.read_value();
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) {
    return std::unexpected(json::errors::invalid_type(json::Unexpected::of(*value), "struct CloudStepCommand"));
  }
  json::Object content;
  bool seen = false;
  for (json::Member& member : value->as_object()) {
    if (member.first != "clientStepId") {
      content.push_back(std::move(member));
      continue;
    }
    if (!member.second.is_string()) {
      return std::unexpected(json::errors::invalid_type(json::Unexpected::of(member.second), "a string"));
    }
    // Should the key occur again, the later string replaces the earlier one.
    out.client_step_id = member.second.as_string();
    seen = true;
  }
  // Tracked by a flag because an empty id is still a present one; only absence is an error here.
  if (!seen) return std::unexpected(json::errors::missing_field("clientStepId"));
  out.content = json::Value(std::move(content));
  return {};
}

}  // namespace larkpin::cloud
