#pragma once
// One running process per user. The first start holds an exclusive flock on
// a lock file in the user's runtime folder and listens on a unix socket next
// to it; a later start, finding the lock taken, sends its arguments and
// working directory over the socket, waits for the running process to take
// them, and ends.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace larkpin::gtk {

struct ForwardedStart {
  std::vector<std::string> args;  // the executable first
  std::string working_directory;
};

// The message on the socket: a count, then length-prefixed texts (working
// directory first, then the arguments), all lengths as 32-bit little endian.
std::string encode_forwarded_start(const ForwardedStart& start);
std::expected<ForwardedStart, std::string> decode_forwarded_start(std::string_view bytes);

// The user's runtime folder: $XDG_RUNTIME_DIR, else the private folder
// "/tmp/larkpin-runtime-<uid>" as private_runtime_folder checks it.
std::expected<std::filesystem::path, std::string> user_runtime_dir();

// A folder in a directory that other users share, made safe to hold the
// lock and the socket: created 0700 here, or one that already exists, is a
// folder and not a link, belongs to this user and has mode 0700. Anything
// else is refused with a text that says why; the guard never uses a folder
// another user could change.
std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::filesystem::path& folder);

class SingleInstanceListener {
 public:
  virtual ~SingleInstanceListener() = default;
  // Starts delivering later starts to the callback, on the main loop.
  virtual void start(std::function<void(ForwardedStart)> callback) = 0;
};

enum class InstanceRole : std::uint8_t { Primary, Forwarded };

struct InstanceClaim {
  InstanceRole role = InstanceRole::Primary;
  std::unique_ptr<SingleInstanceListener> listener;  // Primary only
};

// Claims the instance for this process, or forwards the start to the process
// that holds it. Fails when neither works.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& runtime_dir,
                                                                const ForwardedStart& this_start);

}  // namespace larkpin::gtk
