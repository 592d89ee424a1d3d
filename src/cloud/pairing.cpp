/*
 * Trades a pairing code for an API token with one POST and enters the outcome in the connection.
 * The request runs outside the record's lock, so the record may change meanwhile; the result is
 * therefore judged by the count of disconnections noted when the link was accepted. If the count
 * still stands, one locked call stores the credential and then marks the record connected.
 */
#include "cloud/pairing.h"

#include "cloud/stored_credential.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::cloud {

namespace {

constexpr const char* kPairPath = "/api/recorder/pair";

struct ExchangeResponse {
  std::string api_token;
  std::string prefix;
};

constexpr json::RecordShape<ExchangeResponse, 2> kExchangeShape{
    "struct ExchangeResponse", "struct ExchangeResponse with 2 elements", json::UnknownKeys::Skip,
    {json::field<&ExchangeResponse::api_token>("apiToken"), json::field<&ExchangeResponse::prefix>("prefix")}};

json::Result<void> read_json(json::Deserializer& d, ExchangeResponse& out) { return kExchangeShape.read(d, out); }

// The failure message, or the credential to store.
std::expected<StoredCredential, std::string> exchange(const CloudServices& services, const std::string& code) {
  auto client = services.http->make_client({});
  platform::HttpRequest request;
  request.method = "POST";
  request.url = services.base_url + kPairPath;
  // The literal has no quotes around the code because append_json_string writes them together with
  // the escapes.
  std::string body = R"({"client":"desktop","pairingCode":)";
  json::append_json_string(body, code);
  body += "}";
  request.body = platform::HttpBytesBody{"application/json", std::move(body)};
  auto response = client->send(request);
  if (!response) return std::unexpected(std::move(response.error().message));
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("계정 연결에 실패했습니다 (" + status_text(response->status) + ")");
  }
  auto decoded = json::from_text<ExchangeResponse>(response->body);
  if (!decoded) return std::unexpected("error decoding response body: " + decoded.error().to_string());
  // The base URL is stored beside the token, so later requests can go to the service that issued
  // it.
  return StoredCredential{services.base_url, std::move(decoded->api_token), std::move(decoded->prefix)};
}

}  // namespace

void pair_with_cloud_account(commands::App& app, ConnectionState& state, const std::string& code,
                             std::uint64_t disconnections_at_acceptance) {
  // Compares counts and not the status: accepted at 2 and now at 3 means that a disconnection came
  // in between, whatever the status says since.
  auto overtaken = [&] {
    return state.with_record([&](ConnectionRecord& r) { return r.disconnections != disconnections_at_acceptance; });
  };
  auto credential = exchange(state.services(), code);
  if (!credential) {
    // A late failure is dropped too, or it would put an error on a connection the user has already
    // ended.
    if (!overtaken()) state.fail_connection(app, credential.error());
    return;
  }
  // A disconnection that came while the request was under way wins: the
  // token is not kept. The store is written under the lock so that a
  // disconnection is either seen here or deletes what was stored.
  std::optional<std::string> failure = state.with_record([&](ConnectionRecord& r) -> std::optional<std::string> {
    if (r.disconnections != disconnections_at_acceptance) return std::nullopt;
    // Storing comes before the record changes, so a failed store does not leave the record
    // claiming a connection.
    if (auto stored = store_credential(*state.services().credentials, *credential); !stored) {
      return std::move(stored.error().message);
    }
    r.status = ConnectionStatus::Connected;
    r.prefix = credential->prefix;
    r.last_error.reset();
    (void)app.emit(commands::events::kDesktopConnectionUpdated, state.view_json(r));
    return std::nullopt;
  });
  if (failure) state.fail_connection(app, *failure);
}

}  // namespace larkpin::cloud
