// The HTTPS client against the fake service: verification always on, no
// redirects followed, headers and bodies as sent, one connection kept;
// a stalled connection ends, a slow one that moves does not, and an answer
// is read only up to its bound.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <future>

#include "fakes/fake_cloud_service.h"
#include "platform/linux/http/curl_http_client.h"

namespace larkpin::http {
namespace {

TEST(CurlHttpClient, RedirectIsAnsweredNotFollowed) {
  fakes::FakeCloudService service;
  service.set_handler([](const fakes::FakeCloudRequest&) {
    return fakes::FakeCloudAnswer{302, {{"Location", "/elsewhere"}, {"X-Project-Revision", "3"}}, "moved"};
  });
  CurlHttpClientFactory factory(CurlClientOptions{service.ca_bundle()});
  auto client = factory.make_client({});
  auto response = client->send({"GET", service.base_url() + "/a", "tok", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->header("x-project-revision"), "3");
  EXPECT_EQ(response->body, "moved");
  EXPECT_EQ(service.request_lines(), (std::vector<std::string>{"GET /a"}));
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer tok");
}

TEST(CurlHttpClient, UntrustedCertificateIsATransportFailure) {
  fakes::FakeCloudService service;
  CurlHttpClientFactory factory;
  auto response = factory.make_client({})->send({"GET", service.base_url() + "/a", std::nullopt, {}, {}});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().stage, platform::HttpFailure::Stage::Transport);
  EXPECT_TRUE(service.requests().empty());
}

TEST(CurlHttpClient, PlainHttpIsRefused) {
  CurlHttpClientFactory factory;
  auto response = factory.make_client({})->send({"GET", "http://127.0.0.1:9/a", std::nullopt, {}, {}});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().stage, platform::HttpFailure::Stage::Transport);
}

TEST(CurlHttpClient, BodiesGoOutAsGivenOverOneConnection) {
  fakes::FakeCloudService service;
  service.set_handler([](const fakes::FakeCloudRequest&) { return fakes::FakeCloudAnswer{200, {}, "{}"}; });
  CurlHttpClientFactory factory(CurlClientOptions{service.ca_bundle()});
  auto client = factory.make_client({});
  platform::HttpRequest put{"PUT", service.base_url() + "/raw", std::nullopt, {{"X-Chunk", "1"}},
                            platform::HttpBytesBody{"application/octet-stream", std::string("\0\1\2", 3)}};
  ASSERT_TRUE(client->send(put).has_value());
  platform::HttpRequest form{"POST", service.base_url() + "/form", std::nullopt, {},
                             platform::HttpMultipartBody{{{"a", "1"}, {"b", "two words"}}, {"file", "x.png", "image/png", "PNG"}}};
  ASSERT_TRUE(client->send(form).has_value());
  platform::HttpRequest empty_post{"POST", service.base_url() + "/empty", std::nullopt, {}, {}};
  ASSERT_TRUE(client->send(empty_post).has_value());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, std::string("\0\1\2", 3));
  EXPECT_EQ(requests[0].header("X-Chunk"), "1");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
  auto parts = fakes::parse_multipart(requests[1].header("Content-Type").value_or(""), requests[1].body);
  EXPECT_EQ(parts, (std::vector<std::pair<std::string, std::string>>{
                       {"a", "1"}, {"b", "two words"}, {"file", "PNG"}, {"file#filename", "x.png"}, {"file#type", "image/png"}}));
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_EQ(service.tls_handshakes(), 1u);
}

using Sent = std::expected<platform::HttpResponse, platform::HttpFailure>;
using namespace std::chrono_literals;

// Generous for a loaded machine; without the limits the call never returns.
constexpr auto kAnswerBound = 20s;

CurlClientOptions short_limits(const std::filesystem::path& ca_bundle) {
  CurlClientOptions options{ca_bundle};
  options.connect_timeout = 1s;
  options.stall_timeout = 1s;
  return options;
}

platform::HttpRequest upload_of(const std::string& url, std::size_t size) {
  return {"POST", url, "tok", {}, platform::HttpBytesBody{"application/octet-stream", std::string(size, 'x')}};
}

void expect_network_failure(std::future<Sent>& sent) {
  ASSERT_EQ(sent.wait_for(kAnswerBound), std::future_status::ready) << "the stalled request did not end";
  Sent result = sent.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, platform::HttpFailure::Stage::Transport);
  EXPECT_TRUE(result.error().message.starts_with("error sending request: ")) << result.error().message;
}

// A TCP listener that never accepts: the kernel completes the handshake,
// and then nobody speaks TLS.
class MuteListener {
 public:
  MuteListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(address.sin_port);
  }
  ~MuteListener() { close(fd_); }
  MuteListener(const MuteListener&) = delete;
  MuteListener& operator=(const MuteListener&) = delete;
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Ends the connections that wait in the backlog, so a client that would
  // wait for ever returns when the test is over.
  void shut() { shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
  unsigned short port_ = 0;
};

TEST(CurlHttpClient, ServiceSilentAfterTheRequestEndsTheTransfer) {
  std::future<Sent> sent;  // outlives the service, whose end releases a client still waiting
  fakes::FakeCloudService service;
  service.set_handler([](const fakes::FakeCloudRequest&) {
    fakes::FakeCloudAnswer none;
    none.silent = true;
    return none;
  });
  CurlHttpClientFactory factory(short_limits(service.ca_bundle()));
  auto client = factory.make_client({});
  sent = std::async(std::launch::async, [&client, url = service.base_url() + "/api/projects"] {
    return client->send(upload_of(url, 1024));
  });
  expect_network_failure(sent);
  EXPECT_EQ(service.request_lines(), (std::vector<std::string>{"POST /api/projects"}));
}

TEST(CurlHttpClient, HandshakeNeverAnsweredEndsTheConnectionAttempt) {
  MuteListener listener;
  CurlClientOptions options;
  options.connect_timeout = 1s;
  CurlHttpClientFactory factory(options);
  auto client = factory.make_client({});
  std::future<Sent> sent = std::async(std::launch::async, [&client, url = listener.base_url() + "/a"] {
    return client->send({"GET", url, std::nullopt, {}, {}});
  });
  expect_network_failure(sent);
  listener.shut();
}

TEST(CurlHttpClient, SlowButMovingUploadOutlastsTheStallLimit) {
  fakes::FakeCloudService service;
  service.set_handler([](const fakes::FakeCloudRequest& r) {
    return fakes::FakeCloudAnswer{200, {}, std::to_string(r.body.size())};
  });
  // One TLS record per turn, about 800 KB/s: two megabytes take longer than
  // the limit several times over.
  service.set_read_pace(16 * 1024, 20ms);
  CurlHttpClientFactory factory(short_limits(service.ca_bundle()));
  auto started = std::chrono::steady_clock::now();
  auto response = factory.make_client({})->send(upload_of(service.base_url() + "/chunk", 2 * 1024 * 1024));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, std::to_string(2 * 1024 * 1024));
  // Proof that the pace held the transfer past the limit, not a bound on speed.
  EXPECT_GT(took, 2s);
}

// The highest resident memory of this process since the last reset, in KiB.
std::uint64_t peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// The peak starts again from what is resident now (the kernel's "5" to clear_refs).
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An answer to the pairing request that never ends, announcing ten gigabytes
// or no length at all: the transfer stops as a broken connection does, long
// before the stall limit, and what was read stays within the bound.
TEST(CurlHttpClient, AnAnswerPastTheBoundEndsAsABrokenTransport) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> announced_bytes;
  };
  const Case cases[] = {{"10 GB announced", 10'737'418'240u}, {"no length announced", std::nullopt}};
  for (const Case& c : cases) {
    std::future<Sent> sent;  // outlives the service, whose end releases a client still reading
    fakes::FakeCloudService service;
    service.set_handler([&c](const fakes::FakeCloudRequest&) {
      fakes::FakeCloudAnswer answer{200, {{"Content-Type", "application/json"}}, ""};
      answer.flood = fakes::FakeCloudAnswer::Flood{c.announced_bytes};
      return answer;
    });
    CurlClientOptions options{service.ca_bundle()};  // the stall limit stays a minute
    CurlHttpClientFactory factory(options);
    auto client = factory.make_client({});
    reset_peak_memory();
    const std::uint64_t at_start = peak_memory_kib();
    ASSERT_GT(at_start, 0u);
    sent = std::async(std::launch::async, [&client, url = service.base_url() + "/api/desktop/pairing"] {
      return client->send({"POST", url, std::nullopt, {}, {}});
    });
    ASSERT_EQ(sent.wait_for(kAnswerBound), std::future_status::ready) << c.name << ": the answer was read on and on";
    Sent result = sent.get();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().stage, platform::HttpFailure::Stage::Transport) << c.name;
    EXPECT_EQ(result.error().message, "error sending request: answer larger than 16 MiB") << c.name;
    // A sanitizer's shadow memory grows with it, so the number means nothing there.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_memory_kib() - at_start, 4 * kMaxAnswerBytes / 1024) << c.name << ": peak resident memory grew past 64 MiB";
#endif
  }
}

TEST(CurlHttpClient, MimeTypesAreParsed) {
  for (const char* good : {"image/png", "image/svg+xml", "text/plain; charset=utf-8"}) EXPECT_TRUE(is_acceptable_mime_type(good)) << good;
  for (const char* bad : {"", "png", "image/", "/png", "image/png extra", "ima ge/png", "image/png;\n"}) {
    EXPECT_FALSE(is_acceptable_mime_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace larkpin::http
