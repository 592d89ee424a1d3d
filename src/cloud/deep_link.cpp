/*
 * Reads the program's two kinds of link and applies them to the connection record.
 * handle_deep_link tries the import form first; whatever does not parse as one is read as a
 * pairing link, whose error text is then the one reported. An import link only sets the target of
 * a later upload. A pairing link has to match the pending token, which it uses up, before the
 * exchange starts on the blocking pool.
 */
#include "cloud/deep_link.h"

#include "base/secret_compare.h"
#include "cloud/connection.h"
#include "cloud/pairing.h"
#include "cloud/text_rules.h"
#include "cloud/url.h"

namespace larkpin::cloud {

namespace {

constexpr std::size_t kMaxProjectIdBytes = 120;
// Both limits are inclusive and count the prefix: a code of 38 or 70 bytes passes, one of 37 or 71
// does not.
constexpr std::size_t kMinCodeBytes = 38;
constexpr std::size_t kMaxCodeBytes = 70;
constexpr std::size_t kMinStateBytes = 32;
constexpr std::size_t kMaxStateBytes = 128;

// Plain ASCII comparisons, independent of the locale; a slash, a space or any byte of a Hangul
// syllable is refused.
bool is_project_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

QueryPairs pairs_of(const Url& url) { return parse_form_query(url.query.value_or("")); }

}  // namespace

// The query targetProjectId=abc-1&expectedRevision=12 gives "abc-1" and 12. Both values are
// required, and an id of more than 120 bytes is refused, not shortened.
std::optional<ImportLink> parse_import_link(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme != "larkpin" || url->host != "import") return std::nullopt;
  QueryPairs pairs = pairs_of(*url);
  auto target = first_query_value(pairs, "targetProjectId");
  if (!target || target->empty() || target->size() > kMaxProjectIdBytes) return std::nullopt;
  for (char c : *target) {
    if (!is_project_id_byte(c)) return std::nullopt;
  }
  auto revision_text = first_query_value(pairs, "expectedRevision");
  if (!revision_text) return std::nullopt;
  auto revision = parse_decimal_u64(*revision_text);
  if (!revision) return std::nullopt;
  return ImportLink{std::move(*target), *revision};
}

std::expected<PairingLink, std::string> parse_pairing_link(std::string_view text) {
  using namespace deep_link_messages;
  auto url = parse_url(text);
  if (!url) return std::unexpected(kNotAUrl);
  if (url->scheme != "larkpin" || url->host != "pair") return std::unexpected(kNotPairing);
  QueryPairs pairs = pairs_of(*url);
  auto code = first_query_value(pairs, "code");
  if (!code || !code->starts_with(kPairingCodePrefix) || code->size() < kMinCodeBytes || code->size() > kMaxCodeBytes) {
    return std::unexpected(kNoCode);
  }
  auto state = first_query_value(pairs, "state");
  if (!state || state->size() < kMinStateBytes || state->size() > kMaxStateBytes) return std::unexpected(kNoState);
  return PairingLink{std::move(*code), std::move(*state)};
}

void CloudConnectionManager::handle_deep_link(commands::App& app, const std::string& text) {
  if (auto link = parse_import_link(text)) {
    // The view is rendered under the lock and emitted after its release. The status is not
    // touched, so a target can be set while disconnected.
    std::string view = state_->with_record([&](ConnectionRecord& r) {
      r.target_project_id = link->target_project_id;
      r.expected_revision = link->expected_revision;
      r.last_error.reset();
      return state_->view_json(r);
    });
    (void)app.emit(commands::events::kDesktopConnectionUpdated, view);
    if (auto* windows = app.shell().windows; windows && windows->has_window(commands::kMainWindowLabel)) {
      (void)windows->show(commands::kMainWindowLabel);
      (void)windows->set_focus(commands::kMainWindowLabel);
    }
    return;
  }

  auto link = parse_pairing_link(text);
  // A stray pairing link must not turn a working connection into a failed
  // one: with no sign-in pending and the account connected, it changes nothing.
  bool ignored = !link && state_->with_record([](ConnectionRecord& r) {
    return !r.pending_state && r.status == ConnectionStatus::Connected;
  });
  if (ignored) return;
  if (!link) {
    state_->fail_connection(app, link.error());
    return;
  }

  // Comparing and using up the token happen under one lock, so of two deliveries of the same link
  // only the first starts an exchange.
  std::optional<std::uint64_t> accepted_at = state_->with_record([&](ConnectionRecord& r) -> std::optional<std::uint64_t> {
    if (!r.pending_state || !same_secret(*r.pending_state, link->state)) return std::nullopt;
    r.pending_state.reset();
    r.status = ConnectionStatus::Exchanging;
    r.last_error.reset();
    (void)app.emit(commands::events::kDesktopConnectionUpdated, state_->view_json(r));
    // The count as of now goes along with the exchange, so that a disconnection made meanwhile
    // shows as a difference.
    return r.disconnections;
  });
  if (!accepted_at) {
    bool connected = state_->with_record([](ConnectionRecord& r) {
      return !r.pending_state && r.status == ConnectionStatus::Connected;
    });
    // A mismatch during a pending sign-in is reported, while a repeated link after a completed one
    // changes nothing.
    if (!connected) state_->fail_connection(app, deep_link_messages::kStateMismatch);
    return;
  }
  // app is captured by reference and must outlive the job; the state is kept alive by the copied
  // pointer.
  runtime_.spawn_blocking([&app, state = state_, code = std::move(link->code), at = *accepted_at]() mutable {
    pair_with_cloud_account(app, *state, code, at);
  });
}

}  // namespace larkpin::cloud
