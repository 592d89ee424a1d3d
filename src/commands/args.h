#pragma once
// Argument decoding of the dispatcher. Each payload argument is
// the member of the payload object under its key, read with the JSON codec's
// value reader; every failure reads
//   "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/de.h"
#include "platform/page_bridge/invocation.h"

namespace larkpin::commands {

template <class T>
using ArgResult = std::expected<T, std::string>;

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

inline constexpr std::string_view kNulInPathReason = "path contains a NUL character";
inline constexpr std::string_view kRelativeFolderReason = "capture folder must be an absolute path";

class Args {
 public:
  Args(std::string_view command, const page_bridge::Payload& payload) : command_(command), payload_(payload) {}

  std::string_view command() const { return command_; }

  // The member under key, or the missing-key / bytes-payload failure.
  ArgResult<json::Value> required_value(std::string_view key) const;

  ArgResult<std::string> string(std::string_view key) const { return read<std::string>(key); }
  ArgResult<bool> flag(std::string_view key) const { return read<bool>(key); }
  ArgResult<std::uint32_t> u32(std::string_view key) const { return read<std::uint32_t>(key); }
  // Absent and null give none; any other kind than a string fails.
  ArgResult<std::optional<std::string>> optional_string(std::string_view key) const;

  // A string that names a file or folder. One holding a NUL character is
  // refused here, before any file is touched: the system would read the
  // path only up to the NUL and act on another file than the one given.
  ArgResult<std::string> path_string(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_path_string(std::string_view key) const;
  // A path string that names a capture folder. A relative one is refused
  // too: it would be read against whatever folder the program was started
  // in, and an upload that deletes its capture afterwards would delete there.
  ArgResult<std::string> capture_folder(std::string_view key) const;

  // A value read by its type's read_json / read_into.
  template <class T>
  ArgResult<T> read(std::string_view key) const {
    auto value = required_value(key);
    if (!value) return std::unexpected(value.error());
    auto decoded = json::from_value<T>(std::move(*value));
    if (!decoded) return std::unexpected(invalid_args_text(command_, key, decoded.error().to_string()));
    return std::move(*decoded);
  }

  // A value read by a reader of its own (a record of another subsystem).
  template <class T, class Reader>
  ArgResult<T> read_with(std::string_view key, Reader&& reader) const {
    auto value = required_value(key);
    if (!value) return std::unexpected(value.error());
    json::Result<T> decoded = reader(std::move(*value));
    if (!decoded) return std::unexpected(invalid_args_text(command_, key, decoded.error().to_string()));
    return std::move(*decoded);
  }

 private:
  std::expected<void, std::string> refuse_nul_in_path(std::string_view key, std::string_view path) const;

  std::string_view command_;
  const page_bridge::Payload& payload_;
};

}  // namespace larkpin::commands
