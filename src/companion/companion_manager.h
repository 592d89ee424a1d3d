#pragma once
// CompanionManager: the pairing with the companion extension (the install
// token the user copies into it, the id of the extension bound to this
// desktop), the companion session of a recording desktop capture, the
// counters and last error the web interface shows, and the two flags the
// listener and its connection keep. One lock, "companion state lock", held
// only for copies and updates: never across a send, the forwarding into the
// capture or an event, except that binding an extension at hello writes the
// credential store under it so two hellos cannot bind two ids.
//
// The stored pairing is read on a thread of its own: the secret service may
// have to be started, or wait for the user to unlock it, and the program's
// window must not wait with it. Whatever answers from the pairing waits for
// that read (on the lock's condition, not holding the lock).

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/managers.h"
#include "companion/client_message.h"
#include "companion/companion_events.h"
#include "companion/companion_snapshot.h"
#include "platform/credential_store.h"

namespace larkpin::companion {

namespace refusal {
inline constexpr const char* kResetWhileRecording = "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.";
inline constexpr const char* kUnsupportedProtocol = "지원하지 않는 companion protocol version입니다.";
inline constexpr const char* kOriginMismatch = "Origin과 extension ID가 일치하지 않습니다.";
inline constexpr const char* kInstallTokenMismatch = "설치 pairing token이 일치하지 않습니다.";
inline constexpr const char* kUnknownExtension = "등록되지 않은 Chrome extension입니다.";
}  // namespace refusal

struct CompanionSession {
  std::string session_id;
  std::string session_token;
  bool operator==(const CompanionSession&) const = default;
};

class CompanionManager final : public commands::CompanionManager {
 public:
  // Starts reading the stored pairing and returns without waiting for it;
  // without a usable one the manager is unpaired with a fresh token that is
  // stored only by a reset or the first binding hello. Fails only when no
  // token can be made and none is stored.
  static std::expected<std::shared_ptr<CompanionManager>, std::string> create(platform::CredentialStore& store);
  // Waits for the read of the stored pairing, which uses the store.
  ~CompanionManager() override;
  // Returns once the stored pairing has been read: the store may go from then on.
  void wait_for_stored_pairing();

  // commands::CompanionManager
  void begin_session(const std::string& session_id) override;
  void end_session() override;
  commands::JsonText snapshot() override;
  std::expected<commands::JsonText, std::string> reset_pairing(commands::App& app) override;

  std::expected<CompanionSnapshot, std::string> reset_pairing(CompanionEvents& events);
  CompanionSnapshot snapshot_record();
  void publish(CompanionEvents& events);
  void record_error(CompanionEvents& events, std::string text);
  void reject_event(CompanionEvents& events, std::string text);

  // ---- for the listener and its connection ----
  // The listener is bound: serverRunning, lastError cleared (no event).
  void mark_server_running();
  // The credential checks of every client message, in their order; the
  // refusal text of the first that fails.
  std::optional<std::string_view> authenticate(const CompanionClientEnvelope& envelope,
                                               std::string_view expected_extension_id);
  // A valid hello: connected, and the Origin's id bound and stored when no
  // extension is bound yet (a failed write leaves the binding for this run
  // and its text in lastError). Answers the session to announce.
  std::optional<CompanionSession> accept_hello(std::string_view expected_extension_id);
  std::optional<CompanionSession> current_session();
  void count_accepted_event();
  void mark_disconnected();
  // Grows with every reset; a connection that said hello under an older
  // pairing must end.
  std::uint64_t pairing_generation();

 private:
  enum class PairingRead : std::uint8_t { Pending, Done };
  CompanionManager(platform::CredentialStore& store, std::string install_token, std::optional<std::string> extension_id,
                   PairingRead read);
  void take_stored_pairing();
  // The lock held, until the stored pairing is in place.
  void wait_for_pairing(std::unique_lock<std::mutex>& lock);

  platform::CredentialStore& store_;
  std::mutex mutex_;  // "companion state lock"
  std::condition_variable pairing_read_;
  PairingRead read_;
  std::thread reader_;
  std::string install_token_;
  std::optional<std::string> extension_id_;
  std::optional<CompanionSession> session_;
  std::optional<std::string> last_error_;
  std::uint64_t accepted_events_ = 0;
  std::uint64_t rejected_events_ = 0;
  bool server_running_ = false;
  bool connected_ = false;
  std::uint64_t pairing_generation_ = 0;
};

// "companion-updated" through the application handle.
class AppCompanionEvents final : public CompanionEvents {
 public:
  explicit AppCompanionEvents(commands::App& app) : app_(app) {}
  void emit_companion_updated(std::string_view payload) override;

 private:
  commands::App& app_;
};

}  // namespace larkpin::companion
