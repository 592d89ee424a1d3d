/*
 * Reads the members of a command's payload as typed values, or fails with one uniform text that
 * names the key and the command. Required values pass through required_value and then the JSON
 * decoder; optional strings look the member up themselves, so that absence is no error. The path
 * readers are layered on the string readers: first the text, then the NUL check, then for capture
 * folders the absolute-path check. The first failure is handed up unchanged and the later checks
 * do not run.
 */
#include "commands/args.h"

#include <filesystem>

namespace larkpin::commands {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

namespace {
std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}
}  // namespace

ArgResult<json::Value> Args::required_value(std::string_view key) const {
  // Tested before std::get below, which would throw on a payload that holds raw bytes.
  if (std::holds_alternative<page_bridge::RawBytes>(payload_))
    return std::unexpected(invalid_args_text(command_, key, bytes_payload_reason(command_, key)));
  const json::Value& payload = std::get<json::Value>(payload_);
  const json::Value* member = payload.find(key);
  // Missing means that the key is absent. A member that is present but null is returned like any
  // other and left to the decoder of the wanted type.
  if (!member) {
    return std::unexpected(invalid_args_text(
        command_, key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  return *member;
}

ArgResult<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  if (std::holds_alternative<page_bridge::RawBytes>(payload_))
    return std::unexpected(invalid_args_text(command_, key, bytes_payload_reason(command_, key)));
  const json::Value* member = std::get<json::Value>(payload_).find(key);
  if (!member) return std::optional<std::string>();
  // Decoding to an optional is what turns a null member into none, while a number, for example,
  // ends in the error below.
  auto decoded = json::from_value<std::optional<std::string>>(*member);
  if (!decoded) return std::unexpected(invalid_args_text(command_, key, decoded.error().to_string()));
  return std::move(*decoded);
}

ArgResult<std::string> Args::capture_folder(std::string_view key) const {
  auto text = path_string(key);
  if (!text) return text;
  // For command `inspect_video_capture`, key `directory` and value `shots/a`, the result is
  // "invalid args `directory` for command `inspect_video_capture`: capture folder must be an
  // absolute path".
  if (!std::filesystem::path(*text).is_absolute())
    return std::unexpected(invalid_args_text(command_, key, kRelativeFolderReason));
  return text;
}

// Where a command's argument becomes a path: the one refusal of a NUL in it.
std::expected<void, std::string> Args::refuse_nul_in_path(std::string_view key, std::string_view path) const {
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(invalid_args_text(command_, key, kNulInPathReason));
  return {};
}

ArgResult<std::string> Args::path_string(std::string_view key) const {
  auto text = string(key);
  if (!text) return text;
  if (auto refused = refuse_nul_in_path(key, *text); !refused) return std::unexpected(std::move(refused.error()));
  return text;
}

ArgResult<std::optional<std::string>> Args::optional_path_string(std::string_view key) const {
  auto text = optional_string(key);
  // Two results leave here as they are: a failure, and a successful read that holds no string and
  // so has no path to check.
  if (!text || !*text) return text;
  if (auto refused = refuse_nul_in_path(key, **text); !refused) return std::unexpected(std::move(refused.error()));
  return text;
}

}  // namespace larkpin::commands
