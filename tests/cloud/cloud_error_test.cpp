// Failed answers of the service become CloudError records; the revision
// header of a successful answer is read strictly.

#include <gtest/gtest.h>

#include "cloud/cloud_error.h"

namespace larkpin::cloud {
namespace {

// Carries no headers; the revision tests add theirs afterwards.
platform::HttpResponse answer(int status, std::string body = "") {
  platform::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Counts units, not bytes: 300 times a three-byte Korean syllable is 900 bytes, which lets the
// cases below tell a limit in characters from one in bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += unit;
  return out;
}

struct ResponseCase {
  const char* name;
  int status;
  std::string body;
  std::string code;
  std::string message;
  bool retryable;
};

class ErrorFromResponse : public testing::TestWithParam<ResponseCase> {};

// The code passed in is the caller's fallback. It comes back for all the cases except 401 and 403,
// which turn into login_required whatever the caller was doing.
TEST_P(ErrorFromResponse, MapsStatusAndBody) {
  const ResponseCase& c = GetParam();
  CloudError e = error_from_response(answer(c.status, c.body), codes::kAssetUploadFailed);
  EXPECT_EQ(e.code, c.code);
  EXPECT_EQ(e.message, c.message);
  EXPECT_EQ(e.retryable, c.retryable);
}

// The whole message for 401 and 403; the "forbidden" case shows that the body is left out of it.
const std::string kLogin = "Larkpin 로그인이 필요합니다. 브라우저에서 로그인한 뒤 다시 저장해 주세요.";
// Ends in a blank because the status in parentheses follows directly.
const std::string kFailed = "Larkpin API 요청에 실패했습니다 ";

// Among these cases 429 and 500 to 599 are worth a retry, while 600 and the other 4xx are not. The
// body is trimmed, the ideographic space U+3000 included, and when nothing is left the colon goes
// too. A body of 301 syllables is cut to 300 plus an ellipsis, while exactly 300 stay whole. A
// byte that is not valid UTF-8 becomes U+FFFD, written here as its three bytes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ErrorFromResponse,
    testing::Values(
        ResponseCase{"oops", 500, "  oops\n", "asset_upload_failed", kFailed + "(500 Internal Server Error): oops", true},
        ResponseCase{"forbidden", 403, "anything", "login_required", kLogin, false},
        ResponseCase{"unauthorized", 401, "", "login_required", kLogin, false},
        ResponseCase{"not_found_empty", 404, "", "asset_upload_failed", kFailed + "(404 Not Found)", false},
        ResponseCase{"not_found_blank", 404, " \t\r\n\u3000", "asset_upload_failed", kFailed + "(404 Not Found)", false},
        ResponseCase{"too_many", 429, "", "asset_upload_failed", kFailed + "(429 Too Many Requests)", true},
        ResponseCase{"bad_request", 400, "", "asset_upload_failed", kFailed + "(400 Bad Request)", false},
        ResponseCase{"conflict", 409, "", "asset_upload_failed", kFailed + "(409 Conflict)", false},
        ResponseCase{"unprocessable", 422, "", "asset_upload_failed", kFailed + "(422 Unprocessable Content)", false},
        ResponseCase{"unknown_599", 599, "", "asset_upload_failed", kFailed + "(599 <unknown status code>)", true},
        ResponseCase{"beyond_600", 600, "", "asset_upload_failed", kFailed + "(600 <unknown status code>)", false},
        ResponseCase{"korean_301", 502, repeat("가", 301), "asset_upload_failed",
                     kFailed + "(502 Bad Gateway): " + repeat("가", 300) + "…", true},
        ResponseCase{"korean_300", 502, repeat("가", 300), "asset_upload_failed",
                     kFailed + "(502 Bad Gateway): " + repeat("가", 300), true},
        ResponseCase{"invalid_utf8", 500, "a\xff", "asset_upload_failed",
                     kFailed + "(500 Internal Server Error): a\xEF\xBF\xBD", true}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

struct PhraseCase {
  int status;
  std::string text;
};

class ReasonPhrase : public testing::TestWithParam<PhraseCase> {};

TEST_P(ReasonPhrase, IsTheRegistrysCurrentOne) { EXPECT_EQ(status_text(GetParam().status), GetParam().text); }

// Includes the newer wordings for 413 and 422. The registry marks 306 and 418 as unused, so they
// get the placeholder like an unassigned number. Each status may stand here only once, since it
// becomes the test's name and GoogleTest wants those unique.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReasonPhrase,
    testing::Values(PhraseCase{203, "203 Non-Authoritative Information"}, PhraseCase{413, "413 Content Too Large"},
                    PhraseCase{422, "422 Unprocessable Content"}, PhraseCase{425, "425 Too Early"},
                    PhraseCase{418, "418 <unknown status code>"}, PhraseCase{306, "306 <unknown status code>"},
                    PhraseCase{404, "404 Not Found"}, PhraseCase{207, "207 Multi-Status"},
                    PhraseCase{308, "308 Permanent Redirect"}, PhraseCase{421, "421 Misdirected Request"},
                    PhraseCase{511, "511 Network Authentication Required"}),
    [](const testing::TestParamInfo<PhraseCase>& info) { return std::to_string(info.param.status); });

// The two optionals mean different things: no header means that none is sent, as opposed to an
// empty one, and no revision means that the read must fail.
struct RevisionCase {
  const char* name;
  std::optional<std::string> header;
  std::optional<std::uint64_t> revision;
};

class ProjectRevision : public testing::TestWithParam<RevisionCase> {};

TEST_P(ProjectRevision, ReadsOnlyAnUnsignedDecimal) {
  const RevisionCase& c = GetParam();
  // The body names a revision of its own, 9, so the "missing" case also proves that the body is no
  // substitute for the header.
  platform::HttpResponse r = answer(200, "{\"revision\":9}");
  if (c.header) r.headers.push_back({"x-project-revision", *c.header});
  auto revision = read_project_revision(r);
  if (c.revision) {
    ASSERT_TRUE(revision.has_value()) << revision.error().message;
    EXPECT_EQ(*revision, *c.revision);
  } else {
    ASSERT_FALSE(revision.has_value());
    // An absent header and a malformed one give the same error, and it is not retryable.
    EXPECT_EQ(revision.error(), (CloudError{"missing_project_revision", "서버 응답에 project revision이 없습니다.", false}));
  }
}

// One leading plus is accepted, a second is not. The largest 64-bit value is read in full, and one
// more is refused instead of wrapping to 0. The superscript two in the last case does not count as
// a digit.
INSTANTIATE_TEST_SUITE_P(
    Header, ProjectRevision,
    testing::Values(RevisionCase{"plain", "42", 42}, RevisionCase{"plus", "+42", 42},
                    RevisionCase{"max", "18446744073709551615", UINT64_MAX}, RevisionCase{"minus", "-1", std::nullopt},
                    RevisionCase{"inner_blank", "4 2", std::nullopt}, RevisionCase{"empty", "", std::nullopt},
                    RevisionCase{"missing", std::nullopt, std::nullopt},
                    RevisionCase{"two_to_64", "18446744073709551616", std::nullopt},
                    RevisionCase{"double_plus", "++1", std::nullopt}, RevisionCase{"non_ascii", "4\xC2\xB2", std::nullopt}),
    [](const testing::TestParamInfo<RevisionCase>& info) { return std::string(info.param.name); });

// Header names match whatever their case, and the first match in list order wins: 7, not 8.
TEST(ProjectRevision, FirstOfSeveralValuesCounts) {
  platform::HttpResponse r = answer(200);
  r.headers = {{"X-Project-Revision", "7"}, {"X-PROJECT-REVISION", "8"}};
  EXPECT_EQ(read_project_revision(r).value(), 7u);
}

// The stage decides the code alone: the message passes through unchanged, and both kinds are
// retryable.
TEST(ClientFailures, BuildFailuresAreLocalAndTransportFailuresAreNetwork) {
  CloudError build = from_http_failure({platform::HttpFailure::Stage::Build, "failed to parse mime type"});
  CloudError transport = from_http_failure({platform::HttpFailure::Stage::Transport, "connection refused"});
  EXPECT_EQ(build, (CloudError{"local_io_failed", "failed to parse mime type", true}));
  EXPECT_EQ(transport, (CloudError{"network_unavailable", "connection refused", true}));
}

}  // namespace
}  // namespace larkpin::cloud
