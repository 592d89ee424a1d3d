// The HTTPS client against the fake service: verification always on, no
// redirects followed, headers and bodies as sent, one connection kept.

#include <gtest/gtest.h>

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

TEST(CurlHttpClient, MimeTypesAreParsed) {
  for (const char* good : {"image/png", "image/svg+xml", "text/plain; charset=utf-8"}) EXPECT_TRUE(is_acceptable_mime_type(good)) << good;
  for (const char* bad : {"", "png", "image/", "/png", "image/png extra", "ima ge/png", "image/png;\n"}) {
    EXPECT_FALSE(is_acceptable_mime_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace larkpin::http
