/*
 * Keeps the state of the desktop's connection and starts the work that depends on it. The manager
 * and its background jobs share one ConnectionState, whose record is read and changed under its
 * lock and rendered by view_json for the user interface. begin_connection stores a fresh token and
 * opens the browser; the link that comes back is handled by handle_deep_link, which compares it
 * with that token. Uploads go to the blocking pool and answer through their done callback. Both
 * ways of dropping the credential delete it from the store before the record turns to
 * Disconnected.
 */
#include "cloud/connection.h"

#include <cstdlib>

#include "base/random_ids.h"
#include "cloud/stored_credential.h"
#include "cloud/still_upload.h"
#include "cloud/upload_commands.h"
#include "json/writer.h"

namespace larkpin::cloud {

namespace {

constexpr const char* kDesktopConnectPath = "/desktop/connect?state=";

// Writes the key in either case, so a reader of the view finds every field and tells an unset one
// by its null.
void field_or_null(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    (void)w.field(key, *value);
  } else {
    (void)w.field_null(key);
  }
}

// A credential read or delete that fails is the store's business: the
// disconnection goes on. Only a deletion that fails is reported.
std::expected<void, std::string> delete_stored_credential(platform::CredentialStore& store) {
  // With nothing readable in the store there is nothing to delete, so disconnecting without a
  // stored token succeeds.
  if (!credential_store_get(store, kCredentialService, kCloudTokenAccount)) return {};
  return credential_store_delete(store, kCredentialService, kCloudTokenAccount);
}

// The token the service no longer accepts goes, and with it the connection.
void forget_stored_credential(ConnectionState& state) {
  (void)delete_stored_credential(*state.services().credentials);
  // Comes after the deletion: snapshot looks in the store whenever the status is Disconnected and
  // would turn it back to Connected while the token was still there. The last error and the import
  // target stay, unlike in disconnect.
  state.with_record([](ConnectionRecord& r) {
    r.status = ConnectionStatus::Disconnected;
    r.pending_state.reset();
    r.prefix.reset();
  });
}

}  // namespace

std::string_view word_of(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::Disconnected: return "disconnected";
    case ConnectionStatus::WaitingForBrowser: return "waiting-for-browser";
    case ConnectionStatus::Exchanging: return "exchanging";
    case ConnectionStatus::Connected: return "connected";
    case ConnectionStatus::Failed: return "failed";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new status lacks its word.
  return "failed";
}

// Takes no lock itself, which lets it run inside with_record; a caller passing the shared record
// must hold the lock. pending_state is left out of the view, so the sign-in token does not travel
// with it.
std::string ConnectionState::view_json(const ConnectionRecord& r) const {
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    (void)w.begin_object();
    (void)w.field("status", word_of(r.status));
    (void)w.field("apiBaseUrl", services_.base_url);
    field_or_null(w, "prefix", r.prefix);
    field_or_null(w, "lastError", r.last_error);
    field_or_null(w, "targetProjectId", r.target_project_id);
    if (r.expected_revision) {
      (void)w.field_u64("expectedRevision", *r.expected_revision);
    } else {
      (void)w.field_null("expectedRevision");
    }
    return w.end_object();
  });
}

// Must not be called from within with_record: the mutex is not recursive. For the same reason a
// listener that runs during the emission must not ask for the record. pending_state is kept, so
// the right pairing link can still complete a sign-in after a wrong one.
void ConnectionState::fail_connection(commands::App& app, const std::string& message) {
  std::lock_guard lock(mutex_);
  record_.status = ConnectionStatus::Failed;
  record_.last_error = message;
  (void)app.emit(commands::events::kDesktopConnectionUpdated, view_json(record_));
}

// The two go together, as the revision means something only for the project it came with.
void ConnectionState::clear_import_target() {
  std::lock_guard lock(mutex_);
  record_.target_project_id.reset();
  record_.expected_revision.reset();
}

// The text goes into the address unescaped, which hexadecimal digits allow, and its 64 characters
// lie within the 32 to 128 that parse_pairing_link accepts.
std::string make_state_token() {
  auto token = random_token();
  if (!token) std::abort();  // no entropy: nothing safe to hand out
  return std::move(*token);
}

// The runtime is held by reference and must outlive the manager. The state is shared, so a job
// still running keeps it alive after the manager is gone.
CloudConnectionManager::CloudConnectionManager(CloudServices services, commands::AsyncRuntime& runtime,
                                               std::shared_ptr<VideoCaptureUploads> video)
    : state_(std::make_shared<ConnectionState>(std::move(services))), runtime_(runtime), video_(std::move(video)) {}

commands::JsonText CloudConnectionManager::snapshot() {
  ConnectionState& s = *state_;
  return commands::JsonText{s.with_record([&s](ConnectionRecord& r) {
    // The initial status is Disconnected, so the first snapshot finds a token stored by an earlier
    // run. In any other status the store is not read, and a sign-in in progress or a failure stays
    // visible.
    if (r.status == ConnectionStatus::Disconnected) {
      if (auto credential = read_stored_credential(*s.services().credentials)) {
        r.status = ConnectionStatus::Connected;
        r.prefix = credential->prefix;
      }
    }
    return s.view_json(r);
  })};
}

commands::CloudResult<commands::JsonText> CloudConnectionManager::begin_connection(commands::App& app) {
  std::string token = make_state_token();
  // Stored before the browser opens, so that a link coming back at once finds its token. A second
  // call replaces the token, and the link of the earlier page no longer matches.
  state_->with_record([&token](ConnectionRecord& r) {
    r.status = ConnectionStatus::WaitingForBrowser;
    r.pending_state = token;
    r.last_error.reset();
  });
  std::string address = state_->services().base_url + kDesktopConnectPath + token;
  platform::ShellResult opened = app.shell().opener ? app.shell().opener->open_url(address)
                                                    : std::unexpected(std::string("no opener facility"));
  if (!opened) return std::unexpected(from_io_error(IoError::from_text(opened.error())));
  return snapshot();
}

commands::CloudResult<commands::JsonText> CloudConnectionManager::disconnect() {
  // Counted before the credential goes, so that an exchange finishing now
  // either stored before the deletion below or finds itself overtaken.
  state_->with_record([](ConnectionRecord& r) { ++r.disconnections; });
  if (auto deleted = delete_stored_credential(*state_->services().credentials); !deleted) {
    // The status, prefix and import target are left as they were; only the count of disconnections
    // has already grown.
    return std::unexpected(from_credential_error(deleted.error()));
  }
  ConnectionState& s = *state_;
  // Cleared and rendered under one lock, so the answer shows this disconnection and not a change
  // made right after it.
  return commands::JsonText{s.with_record([&s](ConnectionRecord& r) {
    r.pending_state.reset();
    r.prefix.reset();
    r.last_error.reset();
    r.target_project_id.reset();
    r.expected_revision.reset();
    r.status = ConnectionStatus::Disconnected;
    return s.view_json(r);
  })};
}

void CloudConnectionManager::forget_credential() { forget_stored_credential(*state_); }

json::Result<std::shared_ptr<const commands::CloudUploadCommands>> CloudConnectionManager::read_upload_commands(
    json::Value value) {
  auto commands = json::from_value<CloudUploadCommands>(std::move(value));
  if (!commands) return std::unexpected(commands.error());
  return std::make_shared<const CloudUploadCommands>(std::move(*commands));
}

void CloudConnectionManager::upload_native_capture(std::shared_ptr<const commands::CloudUploadCommands> commands,
                                                   std::string directory, bool delete_after_upload,
                                                   std::function<void(commands::CloudResult<commands::JsonText>)> done) {
  // Null when the commands are null or come from another implementation of the interface. done is
  // then called on the caller's thread, before this method returns; otherwise it is called on the
  // pool.
  auto plan = std::dynamic_pointer_cast<const CloudUploadCommands>(commands);
  if (!plan) {
    done(std::unexpected(cloud_error(codes::kManifestMismatch, "upload command를 읽을 수 없습니다.", false)));
    return;
  }
  // The requests block on the network; they run on the pool meant for that.
  runtime_.spawn_blocking([state = state_, plan, directory = std::move(directory), delete_after_upload,
                           done = std::move(done)]() mutable {
    auto result = upload_still_capture(*state, directory, *plan,
                                       delete_after_upload ? DeleteAfterUpload::Yes : DeleteAfterUpload::No);
    if (!result) {
      done(std::unexpected(std::move(result.error())));
    } else {
      done(commands::JsonText{std::move(*result)});
    }
  });
}

void CloudConnectionManager::upload_video_capture(std::string directory, bool allow_partial,
                                                  std::function<void(commands::CloudResult<commands::JsonText>)> done) {
  if (!video_) {
    done(std::unexpected(video_upload_unavailable_error()));
    return;
  }
  // Reading and hashing the clips and every request block; the pool meant
  // for that carries the whole upload, the poll's pauses included.
  runtime_.spawn_blocking([state = state_, video = video_, directory = std::move(directory), allow_partial,
                           done = std::move(done)]() mutable {
    // The last argument lets the upload drop the credential itself. It refers to the job's own
    // copy of the state, so it may be called only while the upload runs.
    done(video->upload(*state, directory, allow_partial ? PartialUpload::Allowed : PartialUpload::Refused,
                       [&state] { forget_stored_credential(*state); }));
  });
}

commands::CloudResult<commands::JsonText> CloudConnectionManager::inspect_video_capture_folder(std::string directory) {
  if (!video_) return std::unexpected(video_upload_unavailable_error());
  // Runs on the caller's thread, unlike the upload.
  return video_->inspect(*state_, directory);
}

commands::CloudError video_upload_unavailable_error() {
  return cloud_error(kVideoUploadUnavailableCode,
                     "이 빌드에서는 영상 업로드를 사용할 수 없습니다 (the video upload is not part of this command layer).",
                     false);
}

std::string CloudConnectionManager::web_site_address() { return state_->services().base_url; }

}  // namespace larkpin::cloud
