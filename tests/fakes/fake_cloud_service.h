#pragma once
// A stand-in for the cloud service over real TLS on 127.0.0.1: its own
// certificate authority, made fresh for each instance, whose bundle the
// client under test adds to its trust store. Every request is logged
// (method, target, headers, body) and answered by a scripted handler. It
// serves a bounded number of requests and stops by itself after that, or
// when destroyed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkpin::fakes {

struct FakeHttpHeader {
  std::string name;
  std::string value;
};

struct FakeCloudRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<FakeHttpHeader> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
  // The path without the query.
  std::string path() const;
};

struct FakeCloudAnswer {
  int status = 200;
  std::vector<FakeHttpHeader> headers;
  std::string body;
  // Nothing is sent back: the connection stays open and silent, as a
  // service that hangs in the middle of a request, until the service stops
  // or a minute has passed (then it is closed).
  bool silent = false;
  // The head carries the status, the headers given and, when set,
  // "Content-Length: announced_bytes" (without one the body runs until the
  // connection ends); then filler bytes stream as a broken or hostile
  // service answers, until the client goes away. A client that would read
  // on for ever fails its test on the way rather than take all memory: the
  // stream ends after 256 MiB or a minute.
  struct Flood {
    std::optional<std::uint64_t> announced_bytes;
  };
  std::optional<Flood> flood = std::nullopt;
  static FakeCloudAnswer with_revision(std::uint64_t revision, int status = 200);
};

// Whether the request log keeps bodies; a benchmark sending hundreds of
// megabytes keeps only the heads.
enum class BodyLog : std::uint8_t { Keep, Drop };

class FakeCloudService {
 public:
  using Handler = std::function<FakeCloudAnswer(const FakeCloudRequest&)>;

  explicit FakeCloudService(std::size_t max_requests = 200);
  ~FakeCloudService();
  FakeCloudService(const FakeCloudService&) = delete;
  FakeCloudService& operator=(const FakeCloudService&) = delete;

  std::string base_url() const;  // "https://127.0.0.1:<port>"
  const std::filesystem::path& ca_bundle() const;
  // Answers every later request; without one each request gets 404.
  void set_handler(Handler handler);
  void set_body_log(BodyLog policy);
  // Later connections are read at most bytes_per_turn at a time with a pause
  // after each turn, through a small receive buffer, as a slow line carries
  // an upload: the sender's bytes keep moving, slowly.
  void set_read_pace(std::size_t bytes_per_turn, std::chrono::milliseconds pause);
  std::vector<FakeCloudRequest> requests() const;
  std::size_t tls_handshakes() const;
  // "POST /api/projects" for each request, in order.
  std::vector<std::string> request_lines() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Splits a multipart/form-data body into (name, value) pairs in order; the
// file part's value is its bytes, and its file name and type are put under
// "<name>#filename" and "<name>#type" right after it.
std::vector<std::pair<std::string, std::string>> parse_multipart(std::string_view content_type, std::string_view body);

}  // namespace larkpin::fakes
