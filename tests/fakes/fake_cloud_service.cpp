/*
 * Runs a small HTTPS server on a loopback port so a client can be tested over real TLS. The
 * constructor makes a throwaway authority and a server certificate signed by it, then starts one
 * thread that runs the io_context. The accept loop spawns a coroutine for each connection, which
 * reads requests, logs them, asks the handler for an answer and writes it. Settings, log and
 * counters are shared between that thread and the test under one mutex, while the acceptor is used
 * only from the service's thread once that runs. The multipart parser at the end is independent of
 * the server and works on a logged body.
 */
#include "fakes/fake_cloud_service.h"

#include <utility>  // before Asio

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace larkpin::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Maps only ASCII letters, whatever the locale; other bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// HTTP header names compare without regard to case, so "content-type" matches "Content-Type". The
// size check first keeps b[k] in range.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// The value is in OpenSSL's configuration syntax. The context names issuer and subject because
// "hash" is computed from the subject's key and "keyid" is copied from the issuer. X509_add_ext
// stores its own copy, so the extension made here is still ours to free.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate extension refused");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate names and signs itself, which is how the authority is made;
// otherwise issuer and issuer_key must belong together. The caller keeps ownership of the keys and
// the issuer.
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                      bool authority) {
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until a day from now, in seconds, so a slightly different clock does
  // not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  // The key has to be in place before the extensions, since the subject key identifier is a hash
  // of it.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // The client connects to an address and not to a host name, so the match needs an IP entry
    // here; the common name alone would not do.
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    // Copies the issuer's subject key identifier, which the authority branch above adds, so the
    // authority must be complete before a leaf is made.
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions set above; a later
  // change would invalidate it.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0)
    throw std::runtime_error("test certificate not signed");
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer is into the BIO's own memory, so the text is copied out before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

}  // namespace

// Returns the first match when a name was sent more than once, and nullopt when it is absent,
// which differs from a header with an empty value.
std::optional<std::string> FakeCloudRequest::header(std::string_view name) const {
  for (const FakeHttpHeader& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// "/a/b?x=1" gives "/a/b". Without a '?' find returns npos and substr keeps the whole target.
std::string FakeCloudRequest::path() const { return target.substr(0, target.find('?')); }

FakeCloudAnswer FakeCloudAnswer::with_revision(std::uint64_t revision, int status) {
  return FakeCloudAnswer{status, {{"X-Project-Revision", std::to_string(revision)}}, "{}"};
}

// Held by shared_ptr, with a copy in the thread's lambda, so it lives as long as the loop runs.
// The fields above the mutex are set up before the thread starts; those below it are touched by
// both the test and the service, and only under the lock.
struct FakeCloudService::State {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::filesystem::path folder;
  std::filesystem::path ca_bundle;
  unsigned short port = 0;
  std::size_t max_requests = 0;

  mutable std::mutex mutex;
  Handler handler;
  BodyLog body_log = BodyLog::Keep;
  std::size_t pace_bytes = 0;  // 0: read as fast as the bytes come
  std::chrono::milliseconds pace_pause{0};
  std::vector<FakeCloudRequest> log;
  std::size_t served = 0;
  std::size_t handshakes = 0;

  // One connection from handshake to close. The connections share the single io thread, so they
  // interleave only at co_await points.
  asio::awaitable<void> serve(tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    beast::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    {
      std::lock_guard lock(mutex);
      ++handshakes;
    }
    std::size_t turn_bytes = 0;
    std::chrono::milliseconds pause{0};
    {
      // The pace is read once per connection, so a change affects connections made later and not
      // this one.
      std::lock_guard lock(mutex);
      turn_bytes = pace_bytes;
      pause = pace_pause;
    }
    // A paced connection's buffer holds one turn, so each read takes at most that.
    beast::flat_buffer buffer(turn_bytes > 0 ? turn_bytes : std::numeric_limits<std::size_t>::max());
    if (turn_bytes > 0) buffer.reserve(turn_bytes);
    while (true) {
      // A parser takes a single message, so each request gets a new one. The buffer lives outside
      // the loop because it may already hold the start of the next request.
      http::request_parser<http::string_body> parser;
      // Raises Beast's default limit for request bodies, which is 1 MiB, to 256 MiB so that large
      // uploads get through.
      parser.body_limit(256u * 1024u * 1024u);
      if (turn_bytes == 0) {
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      } else {
        // Pauses after each partial read, the last one included. With 1000 bytes per turn and a 10
        // ms pause, a 50000 byte body needs at least 50 turns, so about half a second.
        while (!ec && !parser.is_done()) {
          co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
          asio::steady_timer turn(io, pause);
          beast::error_code timer_ec;
          co_await turn.async_wait(asio::redirect_error(asio::use_awaitable, timer_ec));
        }
      }
      // Also the normal end of a kept-alive connection: the client closing between requests
      // arrives here as an error.
      if (ec) co_return;
      auto& message = parser.get();
      FakeCloudRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      for (const auto& field : message) {
        request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
      }
      request.body = message.body();
      Handler answer_with;
      bool last = false;
      {
        std::lock_guard lock(mutex);
        // Logged before the handler runs, so a handler that calls requests() finds the current
        // request in the list.
        log.push_back(request);
        // Only the log's copy loses its body; the handler still gets the full request.
        if (body_log == BodyLog::Drop) log.back().body.clear();
        // Copied so that it can be called after the lock is released. The mutex is not recursive,
        // so a handler that calls requests() or set_handler() under it would deadlock.
        answer_with = handler;
        // Counts over all connections together. With max_requests 3 the third request is the last,
        // and >= also covers later ones on connections that were still open.
        last = ++served >= max_requests;
      }
      // Runs on the service's thread, so a handler that blocks holds up the other connections too.
      FakeCloudAnswer answer = answer_with ? answer_with(request) : FakeCloudAnswer{404, {}, ""};
      if (answer.silent) {
        // A minute at most, so that a client that would wait for ever fails
        // its test rather than hang it.
        asio::steady_timer quiet(io, std::chrono::minutes(1));
        co_await quiet.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        stream.next_layer().close(ec);
        co_return;
      }
      if (answer.flood) {
        co_await flood(stream, answer);
        if (last) acceptor.close(ec);
        stream.next_layer().close(ec);
        co_return;
      }
      http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
      // set replaces a field of the same name, so of duplicates in the answer the last one is
      // sent.
      for (const FakeHttpHeader& h : answer.headers) response.set(h.name, h.value);
      response.body() = answer.body;
      response.keep_alive(message.keep_alive() && !last);
      // Derives Content-Length from the body, so it must come after the body is assigned.
      response.prepare_payload();
      co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || last || !message.keep_alive()) {
        // Closing the acceptor makes the pending accept fail, which ends accept_loop. Once the
        // other connections are done, the loop runs out of work and the thread finishes.
        if (last) acceptor.close(ec);
        stream.next_layer().close(ec);
        co_return;
      }
    }
  }

  // The head is written by hand because the announced length need not match what follows: it may
  // say 10 bytes while megabytes are sent, which a normal response would not allow.
  asio::awaitable<void> flood(asio::ssl::stream<tcp::socket>& stream, const FakeCloudAnswer& answer) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Flood\r\n";
    for (const FakeHttpHeader& h : answer.headers) head += h.name + ": " + h.value + "\r\n";
    if (answer.flood->announced_bytes) head += "Content-Length: " + std::to_string(*answer.flood->announced_bytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    beast::error_code ec;
    co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
    const std::string filler(64 * 1024, 'x');
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    constexpr std::uint64_t kMostSentBytes = 256u * 1024 * 1024;
    // Stops at the first failed write, which is how a client that has gone away shows. The byte
    // limit is reached after 4096 blocks of 64 KiB.
    for (std::uint64_t sent = 0; !ec && sent < kMostSentBytes && std::chrono::steady_clock::now() < until;
         sent += filler.size()) {
      co_await asio::async_write(stream, asio::buffer(filler), asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  asio::awaitable<void> accept_loop() {
    while (acceptor.is_open()) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // Detached, so a slow or silent connection does not keep the next one from being accepted.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

FakeCloudService::FakeCloudService(std::size_t max_requests) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.max_requests = max_requests;
  std::string pattern = (std::filesystem::temp_directory_path() / "larkpin-fake-cloud-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
  // folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the test authority");
  s.folder = pattern;

  Key ca_key(EVP_EC_gen("P-256"));
  Key leaf_key(EVP_EC_gen("P-256"));
  // The authority comes first since the leaf is signed with its key. The serials differ because
  // they must be unique within one issuer.
  Cert ca = make_certificate(ca_key.get(), "Larkpin Test Authority", nullptr, nullptr, 1, true);
  Cert leaf = make_certificate(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
  s.ca_bundle = s.folder / "ca.pem";
  std::string pem = pem_of(ca.get());
  if (FILE* f = std::fopen(s.ca_bundle.c_str(), "wb")) {
    std::fwrite(pem.data(), 1, pem.size(), f);
    std::fclose(f);
  }
  // The TLS context takes its own references to the certificate and key, so the local owners may
  // release theirs at the end of the constructor.
  SSL_CTX_use_certificate(s.tls.native_handle(), leaf.get());
  SSL_CTX_use_PrivateKey(s.tls.native_handle(), leaf_key.get());

  // Port 0 lets the system pick a free port, so instances can run side by side; the real number is
  // known only after bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when the loop has no work.
  asio::co_spawn(s.io, s.accept_loop(), asio::detached);
  s.thread = std::thread([state = state_] { state->io.run(); });
}

FakeCloudService::~FakeCloudService() {
  // Stops the loop without waiting for open connections or their timers, so a silent answer does
  // not delay the end. The join comes before the folder is removed, and the error code keeps a
  // failed removal from throwing.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
  std::error_code ec;
  std::filesystem::remove_all(state_->folder, ec);
}

std::string FakeCloudService::base_url() const { return "https://127.0.0.1:" + std::to_string(state_->port); }
const std::filesystem::path& FakeCloudService::ca_bundle() const { return state_->ca_bundle; }

void FakeCloudService::set_handler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void FakeCloudService::set_body_log(BodyLog policy) {
  std::lock_guard lock(state_->mutex);
  state_->body_log = policy;
}

void FakeCloudService::set_read_pace(std::size_t bytes_per_turn, std::chrono::milliseconds pause) {
  {
    std::lock_guard lock(state_->mutex);
    state_->pace_bytes = bytes_per_turn;
    state_->pace_pause = pause;
  }
  // Accepted sockets take the listener's buffer size; a small one keeps the
  // kernel from taking the whole upload in at once. The acceptor belongs to
  // the service's thread.
  std::promise<void> set;
  asio::post(state_->io, [state = state_.get(), bytes_per_turn, &set] {
    beast::error_code ec;
    state->acceptor.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(2 * bytes_per_turn)), ec);
    set.set_value();
  });
  set.get_future().wait();
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<FakeCloudRequest> FakeCloudService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::size_t FakeCloudService::tls_handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

std::vector<std::string> FakeCloudService::request_lines() const {
  std::vector<std::string> lines;
  for (const FakeCloudRequest& r : requests()) lines.push_back(r.method + " " + r.path());
  return lines;
}

// Walks from delimiter to delimiter. The boundary is the rest of content_type after "boundary=",
// so it has to be the last parameter and unquoted: "boundary=XY" gives the delimiter "--XY". On
// malformed input the parts read so far are returned.
std::vector<std::pair<std::string, std::string>> parse_multipart(std::string_view content_type,
                                                                 std::string_view body) {
  std::vector<std::pair<std::string, std::string>> parts;
  auto at = content_type.find("boundary=");
  if (at == std::string_view::npos) return parts;
  std::string boundary = "--" + std::string(content_type.substr(at + 9));
  std::size_t pos = body.find(boundary);
  while (pos != std::string_view::npos) {
    pos += boundary.size();
    // "--XY--" closes the body, while "--XY" and CRLF start another part.
    if (body.substr(pos, 2) == "--") break;
    pos += 2;  // CRLF
    std::size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) break;
    std::string_view head = body.substr(pos, head_end - pos);
    // The CRLF before a delimiter belongs to the delimiter, so it is left out of the value. For an
    // empty value next equals head_end + 4 and the length is 0.
    std::size_t next = body.find("\r\n" + boundary, head_end + 4);
    if (next == std::string_view::npos) break;
    std::string value(body.substr(head_end + 4, next - head_end - 4));
    // The key includes the opening quote, and the text up to the next quote is returned. The first
    // match wins, so "name=" has to stand before "filename=", which contains it.
    auto quoted = [&head](std::string_view key) -> std::optional<std::string> {
      auto k = head.find(key);
      if (k == std::string_view::npos) return std::nullopt;
      auto start = k + key.size();
      auto end = head.find('"', start);
      return std::string(head.substr(start, end - start));
    };
    std::string name = quoted("name=\"").value_or("");
    parts.emplace_back(name, value);
    if (auto file = quoted("filename=\"")) {
      parts.emplace_back(name + "#filename", *file);
      auto t = head.find("Content-Type: ");
      std::string type;
      if (t != std::string_view::npos) {
        auto e = head.find("\r\n", t);
        // 14 is the length of "Content-Type: ". When it is the last header no CRLF follows within
        // head, and the rest is taken.
        type = std::string(head.substr(t + 14, e == std::string_view::npos ? std::string_view::npos : e - t - 14));
      }
      parts.emplace_back(name + "#type", type);
    }
    // Skips only the CRLF, leaving pos on the delimiter, whose length the top of the loop adds.
    pos = next + 2;
  }
  return parts;
}

}  // namespace larkpin::fakes
