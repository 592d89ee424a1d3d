#pragma once
// One HTTPS client: requests go one after another over a connection that is
// kept open between them. Peer and host verification are always on and
// redirects are never followed; the layer reports what the server answered
// and leaves every meaning of a status to the caller.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkpin::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpTextField {
  std::string name;
  std::string value;
};

struct HttpFilePart {
  std::string field_name;
  std::string file_name;
  std::string mime_type;  // parsed by the client, which may refuse it
  std::string bytes;
};

// multipart/form-data: the text fields in their order, then the file part.
struct HttpMultipartBody {
  std::vector<HttpTextField> fields;
  HttpFilePart file;
};

struct HttpBytesBody {
  std::string content_type;
  std::string bytes;
};

// Bytes the caller keeps alive until send returns, so that a large body
// (a chunk of a clip) is read into one reused buffer and never copied.
struct HttpBorrowedBytesBody {
  std::string content_type;
  std::span<const char> bytes;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  std::string url;
  std::optional<std::string> bearer_token;
  std::vector<HttpHeader> extra_headers;
  std::variant<std::monostate, HttpBytesBody, HttpMultipartBody, HttpBorrowedBytesBody> body;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // in the order received; names as sent
  std::string body;
  // The first value of a header, names compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const {
    for (const HttpHeader& h : headers) {
      if (h.name.size() != name.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(h.name[k]) == ascii_lower(name[k]);
      if (same) return std::string_view(h.value);
    }
    return std::nullopt;
  }

 private:
  static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

struct HttpFailure {
  enum class Stage : std::uint8_t {
    Build,      // the request could not be prepared (a refused MIME type)
    Transport,  // sending it or receiving its answer failed
  };
  Stage stage = Stage::Transport;
  std::string message;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) = 0;
};

struct HttpClientSettings {
  // A total limit per request; none lets a transfer last as long as it
  // moves (a stalled connection still ends, see the client's factory).
  std::optional<std::uint32_t> request_timeout_s;
};

class HttpClientFactory {
 public:
  virtual ~HttpClientFactory() = default;
  virtual std::unique_ptr<HttpClient> make_client(const HttpClientSettings& settings) = 0;
};

}  // namespace larkpin::platform
