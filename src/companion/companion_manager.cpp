/*
 * Holds pairing, session and counters behind one mutex and turns them into snapshots for the web
 * interface. A manager normally starts with a fresh token while a reader thread looks for a stored
 * pairing to replace it; methods that depend on the pairing wait until read_ is Done. Sessions
 * come and go through begin_session() and end_session(), while the connection reports hellos and
 * events. publish() takes the mutex itself, so callers release it first.
 */
#include "companion/companion_manager.h"

#include "base/secret_compare.h"
#include "base/thread_names.h"
#include "commands/app.h"
#include "companion/fresh_token.h"
#include "companion/stored_pairing.h"

namespace larkpin::companion {

std::expected<std::shared_ptr<CompanionManager>, std::string> CompanionManager::create(
    platform::CredentialStore& store) {
  auto token = fresh_companion_token();
  if (!token) {
    // Only a stored pairing can stand in for the token that could not be
    // made, so this rare start waits for the store.
    auto stored = load_stored_pairing(store);
    if (!stored) return std::unexpected(token.error());
    // No reader thread exists on this path, so the read must already count as done or every waiter
    // would block forever.
    return std::shared_ptr<CompanionManager>(new CompanionManager(
        store, std::move(stored->install_token), std::move(stored->extension_id), PairingRead::Done));
  }
  auto manager = std::shared_ptr<CompanionManager>(
      new CompanionManager(store, std::move(*token), std::nullopt, PairingRead::Pending));
  // Captures a raw pointer because the destructor joins this thread. A shared_ptr here could make
  // the reader the last owner, and it would then try to join itself.
  manager->reader_ = std::thread([raw = manager.get()] {
    name_current_thread(thread_names::kPairingReader);
    raw->take_stored_pairing();
  });
  return manager;
}

CompanionManager::CompanionManager(platform::CredentialStore& store, std::string install_token,
                                   std::optional<std::string> extension_id, PairingRead read)
    : store_(store), read_(read), install_token_(std::move(install_token)), extension_id_(std::move(extension_id)) {}

CompanionManager::~CompanionManager() {
  if (reader_.joinable()) reader_.join();
}

void CompanionManager::take_stored_pairing() {
  // Loaded before the lock is taken, so a slow store does not block calls such as
  // current_session() that need no pairing.
  auto stored = load_stored_pairing(store_);
  std::lock_guard lock(mutex_);
  // Without a usable stored pairing the fresh token from create() stays in force.
  if (stored) {
    install_token_ = std::move(stored->install_token);
    extension_id_ = std::move(stored->extension_id);
  }
  // Set whether or not something was loaded; otherwise waiters would never wake.
  read_ = PairingRead::Done;
  pairing_read_.notify_all();
}

void CompanionManager::wait_for_stored_pairing() {
  std::unique_lock lock(mutex_);
  wait_for_pairing(lock);
}

void CompanionManager::wait_for_pairing(std::unique_lock<std::mutex>& lock) {
  pairing_read_.wait(lock, [this] { return read_ == PairingRead::Done; });
}

// Counters restart with each session: 12 accepted and 3 rejected events become 0 and 0, even when
// no token can be made. The new token replaces the old one, so events still carrying the earlier
// session's token no longer match.
void CompanionManager::begin_session(const std::string& session_id) {
  auto token = fresh_companion_token();
  std::lock_guard lock(mutex_);
  accepted_events_ = 0;
  rejected_events_ = 0;
  if (!token) {
    // Without a secret token the extension cannot be told of the session;
    // the capture records without page events.
    session_.reset();
    last_error_ = token.error();
    return;
  }
  session_ = CompanionSession{session_id, std::move(*token)};
  last_error_.reset();
}

void CompanionManager::end_session() {
  std::lock_guard lock(mutex_);
  session_.reset();
  connected_ = false;
}

// Copies everything under one lock, so the fields describe the same moment. The caller must not
// hold the mutex.
CompanionSnapshot CompanionManager::snapshot_record() {
  std::unique_lock lock(mutex_);
  wait_for_pairing(lock);
  CompanionSnapshot s;
  s.server_running = server_running_;
  s.paired = extension_id_.has_value();
  s.connected = connected_;
  s.recording = session_.has_value();
  if (session_) s.session_id = session_->session_id;
  // The install token is shown only while no extension is bound; once paired, the snapshot leaves
  // it out.
  if (!extension_id_) s.pairing_code = install_token_;
  s.accepted_events = accepted_events_;
  s.rejected_events = rejected_events_;
  s.last_error = last_error_;
  return s;
}

commands::JsonText CompanionManager::snapshot() { return {companion_snapshot_text(snapshot_record())}; }

std::expected<commands::JsonText, std::string> CompanionManager::reset_pairing(commands::App& app) {
  AppCompanionEvents events(app);
  auto result = reset_pairing(events);
  if (!result) return std::unexpected(result.error());
  return commands::JsonText{companion_snapshot_text(*result)};
}

// Refused while a session exists. On success the counters and last error are cleared along with
// the old pairing, and the result is both published and returned.
std::expected<CompanionSnapshot, std::string> CompanionManager::reset_pairing(CompanionEvents& events) {
  {
    // A read still under way would put the old pairing back over the new one.
    std::unique_lock lock(mutex_);
    wait_for_pairing(lock);
    if (session_) return std::unexpected(std::string(refusal::kResetWhileRecording));
  }
  auto token = fresh_companion_token();
  if (!token) return std::unexpected(token.error());
  // Written before memory changes, so a failed write returns with the old token and extension
  // still in force. The empty extension id makes the next start unpaired as well.
  if (auto stored = store_pairing(store_, StoredPairing{*token, std::nullopt}); !stored) {
    return std::unexpected(stored.error());
  }
  {
    std::lock_guard lock(mutex_);
    install_token_ = std::move(*token);
    extension_id_.reset();
    connected_ = false;
    accepted_events_ = 0;
    rejected_events_ = 0;
    last_error_.reset();
    // Raised under the same lock that swaps the token, so no reader of the state sees the new
    // token with the old generation.
    ++pairing_generation_;
  }
  publish(events);
  return snapshot_record();
}

void CompanionManager::publish(CompanionEvents& events) {
  events.emit_companion_updated(companion_snapshot_text(snapshot_record()));
}

void CompanionManager::record_error(CompanionEvents& events, std::string text) {
  {
    std::lock_guard lock(mutex_);
    last_error_ = std::move(text);
  }
  publish(events);
}

// The inner scope releases the mutex before publish(), which locks it again; std::mutex is not
// recursive.
void CompanionManager::reject_event(CompanionEvents& events, std::string text) {
  {
    std::lock_guard lock(mutex_);
    ++rejected_events_;
    last_error_ = std::move(text);
  }
  publish(events);
}

void CompanionManager::mark_server_running() {
  std::lock_guard lock(mutex_);
  server_running_ = true;
  last_error_.reset();
}

// The claimed id is checked twice: against the id expected of this connection, and last against
// the bound extension. With A bound, an envelope and connection that both say B pass the first
// check and, with the right token, fail as unknown. While nothing is bound the last check is
// skipped, which is what lets a first hello through.
std::optional<std::string_view> CompanionManager::authenticate(const CompanionClientEnvelope& envelope,
                                                               std::string_view expected_extension_id) {
  std::unique_lock lock(mutex_);
  wait_for_pairing(lock);
  if (envelope.protocol_version != 1) return refusal::kUnsupportedProtocol;
  if (envelope.extension_id != expected_extension_id) return refusal::kOriginMismatch;
  if (!same_secret(envelope.install_token, install_token_)) return refusal::kInstallTokenMismatch;
  if (extension_id_ && envelope.extension_id != *extension_id_) return refusal::kUnknownExtension;
  return std::nullopt;
}

std::optional<CompanionSession> CompanionManager::accept_hello(std::string_view expected_extension_id) {
  {
    std::unique_lock lock(mutex_);
    wait_for_pairing(lock);
    connected_ = true;
    // Only the first hello after an unpaired start or a reset binds and writes; later ones just
    // set the connected flag.
    if (!extension_id_) {
      extension_id_ = std::string(expected_extension_id);
      if (auto stored = store_pairing(store_, StoredPairing{install_token_, extension_id_}); !stored) {
        last_error_ = stored.error();
      }
    }
  }
  // Called outside the scope above because it takes the same mutex.
  return current_session();
}

std::optional<CompanionSession> CompanionManager::current_session() {
  std::lock_guard lock(mutex_);
  return session_;
}

void CompanionManager::count_accepted_event() {
  std::lock_guard lock(mutex_);
  ++accepted_events_;
  // An accepted event clears the text of an earlier refusal, though the rejected count stays.
  last_error_.reset();
}

void CompanionManager::mark_disconnected() {
  std::lock_guard lock(mutex_);
  connected_ = false;
}

std::uint64_t CompanionManager::pairing_generation() {
  std::lock_guard lock(mutex_);
  return pairing_generation_;
}

void AppCompanionEvents::emit_companion_updated(std::string_view payload) {
  (void)app_.emit(commands::events::kCompanionUpdated, payload);
}

}  // namespace larkpin::companion
