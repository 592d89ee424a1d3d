#pragma once
// The cloud connection: whether the desktop is connected to the user's
// account, the sign-in in progress, and the import target chosen by a link.
// One record behind "cloud connection lock", shared with the pairing
// exchange; the lock is held only for short updates (and the credential
// store read of a snapshot, and an event emission), never across a request.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/cloud_error.h"
#include "cloud/cloud_service.h"
#include "cloud/video_uploads.h"
#include "commands/app.h"
#include "commands/managers.h"

namespace larkpin::cloud {

enum class ConnectionStatus : std::uint8_t { Disconnected, WaitingForBrowser, Exchanging, Connected, Failed };
std::string_view word_of(ConnectionStatus status);

struct ConnectionRecord {
  ConnectionStatus status = ConnectionStatus::Disconnected;
  std::optional<std::string> pending_state;
  std::optional<std::string> prefix;
  std::optional<std::string> last_error;
  std::optional<std::string> target_project_id;
  std::optional<std::uint64_t> expected_revision;
  // Grows with every disconnection, so that an exchange begun before one is
  // recognised when it finishes afterwards.
  std::uint64_t disconnections = 0;
};

// The shared part: the record, its lock and the services.
class ConnectionState {
 public:
  explicit ConnectionState(CloudServices services) : services_(std::move(services)) {}
  const CloudServices& services() const { return services_; }

  // Runs f on the locked record.
  template <class F>
  auto with_record(F&& f) {
    std::lock_guard lock(mutex_);
    return f(record_);
  }
  // DesktopConnectionView of the locked record.
  std::string view_json(const ConnectionRecord& record) const;
  // Status failed with the message; the event while the lock is held.
  void fail_connection(commands::App& app, const std::string& message);
  // Clears the import target after a successful upload; no event.
  void clear_import_target();

 private:
  CloudServices services_;
  std::mutex mutex_;
  ConnectionRecord record_;
};

// 64 lower-case hexadecimal characters: two random version-4 UUIDs from the
// system's CSPRNG, without hyphens.
std::string make_state_token();

class CloudConnectionManager : public commands::DesktopCloudManager {
 public:
  CloudConnectionManager(CloudServices services, commands::AsyncRuntime& runtime,
                         std::shared_ptr<VideoCaptureUploads> video = nullptr);

  commands::JsonText snapshot() override;
  commands::CloudResult<commands::JsonText> begin_connection(commands::App& app) override;
  commands::CloudResult<commands::JsonText> disconnect() override;
  void forget_credential() override;
  json::Result<std::shared_ptr<const commands::CloudUploadCommands>> read_upload_commands(json::Value value) override;
  void upload_native_capture(std::shared_ptr<const commands::CloudUploadCommands> commands, std::string directory,
                             bool delete_after_upload,
                             std::function<void(commands::CloudResult<commands::JsonText>)> done) override;
  // Without a video upload given, both answer video_upload_unavailable_error().
  void upload_video_capture(std::string directory, bool allow_partial,
                            std::function<void(commands::CloudResult<commands::JsonText>)> done) override;
  commands::CloudResult<commands::JsonText> inspect_video_capture_folder(std::string directory) override;
  std::string web_site_address() override;

  // The single entry of larkpin:// links.
  void handle_deep_link(commands::App& app, const std::string& url);

  const std::shared_ptr<ConnectionState>& state() const { return state_; }

 private:
  std::shared_ptr<ConnectionState> state_;
  commands::AsyncRuntime& runtime_;
  std::shared_ptr<VideoCaptureUploads> video_;
};

}  // namespace larkpin::cloud
