/*
 * Sends HTTPS requests through libcurl and returns either the answer or a failure naming the stage
 * it broke at. The factory sets libcurl up once and gives each client its own easy handle. A send
 * resets that handle, applies the options, builds headers and body, and blocks until the transfer
 * ends. Meanwhile two callbacks fill the response, and one of them enforces the size bound. The
 * request's bytes and the header list are lent to libcurl, so they must live until the transfer is
 * over.
 */
#include "platform/linux/http/curl_http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <string>

namespace larkpin::http {

namespace {

using platform::HttpFailure;
using platform::HttpRequest;
using platform::HttpResponse;

// Clients may be made on several threads at once; call_once lets one do the set-up while the
// others wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Returns the index of the first character that is no token character, or the text's size. A
// result equal to from means an empty token, which is how the caller detects one.
std::size_t token_end(std::string_view text, std::size_t from) {
  while (from < text.size() && is_token_char(text[from])) ++from;
  return from;
}

struct BoundedBody {
  std::string* bytes;
  // Lets send tell a transfer stopped for its size from other write errors, as libcurl reports
  // both with the same code.
  bool past_bound = false;
};

// A body without a length is cut off here once it passes the bound; one
// announcing more is refused by libcurl before it begins.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<BoundedBody*>(user);
  const std::size_t piece = size * count;
  // Subtracting cannot wrap, since the body never grows past the bound, whereas adding the piece
  // to the size could. With 16,777,000 bytes held, a piece of 216 still fits and one of 217 ends
  // the transfer.
  if (piece > kMaxAnswerBytes - body.bytes->size()) {
    body.past_bound = true;
    return 0;  // fewer bytes than given: libcurl ends the transfer
  }
  body.bytes->append(data, piece);
  return piece;
}

// libcurl calls this once per complete header line. Every path returns the full size, because any
// other count would abort the transfer.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& response = *static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line (after an interim 1xx answer) starts a new header block.
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  // Covers the blank line that closes a header block. Only the first colon separates name from
  // value, so a value may contain more of them.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size * count;
}

// libcurl calls this while preparing a TLS connection, with its own SSL_CTX; the cast holds only
// for a libcurl built on OpenSSL. The bundle is added to the store already there, and a bundle
// that cannot be loaded fails the connection.
CURLcode add_extra_authority(CURL*, void* ssl_ctx, void* user) {
  const auto* bundle = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, bundle->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Must serve one send at a time: an easy handle cannot be used by two threads at once.
class CurlHttpClient final : public platform::HttpClient {
 public:
  // A handle that could not be created is not reported here but by each send, as a Build failure.
  CurlHttpClient(const CurlClientOptions& options, const platform::HttpClientSettings& settings)
      : handle_(curl_easy_init()),
        settings_(settings),
        connect_timeout_s_(static_cast<long>(options.connect_timeout.count())),
        stall_timeout_s_(static_cast<long>(options.stall_timeout.count())) {
    if (options.extra_ca_bundle) extra_ca_bundle_ = options.extra_ca_bundle->string();
  }
  ~CurlHttpClient() override {
    if (handle_) curl_easy_cleanup(handle_);
  }
  // A copy would clean up the same handle twice.
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
    if (!handle_) return std::unexpected(HttpFailure{HttpFailure::Stage::Build, "could not create the HTTP client"});
    // Options from an earlier request must not leak into this one, while
    // the connection cache of the handle survives the reset.
    curl_easy_reset(handle_);
    // Starts empty, so that a still empty buffer after a failure shows libcurl gave no detail.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is returned to the caller as an ordinary answer with its 3xx status.
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // cannot have.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, connect_timeout_s_);
    // Below one byte per second for the whole window means nothing moved.
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, stall_timeout_s_);
    if (!extra_ca_bundle_.empty()) {
      curl_easy_setopt(handle_, CURLOPT_SSL_CTX_FUNCTION, add_extra_authority);
      curl_easy_setopt(handle_, CURLOPT_SSL_CTX_DATA, &extra_ca_bundle_);
    }
    // Limits the whole request, connecting included, unlike the two timeouts above.
    if (settings_.request_timeout_s) {
      curl_easy_setopt(handle_, CURLOPT_TIMEOUT, static_cast<long>(*settings_.request_timeout_s));
    }

    curl_slist* headers = nullptr;
    // The servers answer at once; waiting for "100 Continue" only delays large bodies.
    headers = curl_slist_append(headers, "Expect:");
    // curl_slist_append copies the text, so the temporary strings here may go at once.
    if (request.bearer_token) headers = curl_slist_append(headers, ("Authorization: Bearer " + *request.bearer_token).c_str());
    for (const platform::HttpHeader& h : request.extra_headers) {
      headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
    }

    curl_mime* mime = nullptr;
    if (const auto* bytes = std::get_if<platform::HttpBytesBody>(&request.body)) {
      headers = curl_slist_append(headers, ("Content-Type: " + bytes->content_type).c_str());
      // The explicit size lets the body contain zero bytes. libcurl does not copy POSTFIELDS data,
      // so the bytes stay the request's own.
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->bytes.size()));
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, bytes->bytes.data());
    } else if (const auto* borrowed = std::get_if<platform::HttpBorrowedBytesBody>(&request.body)) {
      headers = curl_slist_append(headers, ("Content-Type: " + borrowed->content_type).c_str());
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(borrowed->bytes.size()));
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, borrowed->bytes.data());
    } else if (const auto* form = std::get_if<platform::HttpMultipartBody>(&request.body)) {
      // Checked before the form is created, so only the header list has to be released on this way
      // out.
      if (!is_acceptable_mime_type(form->file.mime_type)) {
        curl_slist_free_all(headers);
        return std::unexpected(HttpFailure{HttpFailure::Stage::Build, "failed to parse mime type: " + form->file.mime_type});
      }
      mime = curl_mime_init(handle_);
      for (const platform::HttpTextField& field : form->fields) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, field.name.c_str());
        // Unlike POSTFIELDS, curl_mime_data copies: a file sent as a form is in memory twice
        // during the upload.
        curl_mime_data(part, field.value.data(), field.value.size());
      }
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, form->file.field_name.c_str());
      curl_mime_data(part, form->file.bytes.data(), form->file.bytes.size());
      curl_mime_filename(part, form->file.file_name.c_str());
      curl_mime_type(part, form->file.mime_type.c_str());
      curl_easy_setopt(handle_, CURLOPT_MIMEPOST, mime);
    }
    // The method comes after the body because setting POSTFIELDS or MIMEPOST itself turns the
    // request into a POST.
    if (request.method == "GET") {
      curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      // A POST with a body was already selected by the body's options. Without one nothing has
      // done so, and the request would go out as a GET; an empty body of size 0 selects it.
      if (std::holds_alternative<std::monostate>(request.body)) {
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
      }
    } else {
      // Replaces only the method's name; libcurl still handles the request as the POST the body
      // options made it.
      curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (std::holds_alternative<std::monostate>(request.body)) {
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
      }
    }
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);

    HttpResponse response;
    BoundedBody body{&response.body};
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &response);

    CURLcode code = curl_easy_perform(handle_);
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to the list and the form without owning them, so they are freed only after
    // the transfer, on success and failure alike.
    curl_slist_free_all(headers);
    if (mime) curl_mime_free(mime);
    // Only a broken transfer is a failure. An answer with status 404 or 500 is returned as a
    // response, and judging it is up to the caller.
    if (code != CURLE_OK) {
      std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
      // An announced length past the bound gives the first code, a body cut off by collect_body
      // the second. Both read "answer larger than 16 MiB", from 16,777,216 / 1,048,576.
      if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && body.past_bound)) {
        text = "answer larger than " + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MiB";
      }
      return std::unexpected(HttpFailure{HttpFailure::Stage::Transport, "error sending request: " + text});
    }
    response.status = static_cast<int>(status);
    return response;
  }

 private:
  CURL* handle_;
  platform::HttpClientSettings settings_;
  long connect_timeout_s_;
  long stall_timeout_s_;
  // Empty when no extra bundle was given. A member, since libcurl gets its address for the
  // transfer.
  std::string extra_ca_bundle_;
};

}  // namespace

// For "audio/wav; rate=16000" the slash is at 5 and the subtype ends at 9, leaving "; rate=16000",
// which passes. "audio" has no slash and "audio/" an empty subtype, so both fail.
bool is_acceptable_mime_type(std::string_view text) {
  std::size_t slash = token_end(text, 0);
  if (slash == 0 || slash >= text.size() || text[slash] != '/') return false;
  std::size_t end = token_end(text, slash + 1);
  if (end == slash + 1) return false;
  std::string_view rest = text.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return true;
  if (rest.front() != ';') return false;
  // Parameters are not parsed, only kept free of control characters: a line break would end the
  // part's header line. The cast lets bytes from 0x80 up pass where char is signed.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

CurlHttpClientFactory::CurlHttpClientFactory(CurlClientOptions options) : options_(std::move(options)) {}

std::unique_ptr<platform::HttpClient> CurlHttpClientFactory::make_client(const platform::HttpClientSettings& settings) {
  // At the first client, not at start: the set-up loads TLS's configuration,
  // which the program's first paint has no use for.
  init_curl_once();
  // Each client has its own connection cache, so connections are reused within a client but not
  // between two.
  return std::make_unique<CurlHttpClient>(options_, settings);
}

}  // namespace larkpin::http
