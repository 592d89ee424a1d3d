/*
 * Turns failures of the layers below and failed answers of the service into CloudError values that
 * carry a code, a message and a retryable flag. The from_ functions take over the text they are
 * given and mark the failure retryable; they differ in the code they choose. error_from_response
 * puts its message together from status_text and an excerpt of the body, and derives the flag from
 * the status. read_project_revision reads a successful answer and gives one and the same error
 * whether the header is absent or unreadable.
 */
#include "cloud/cloud_error.h"

#include "base/utf8_lossy.h"
#include "base/white_space.h"

#include <array>
#include <utility>

#include "cloud/text_rules.h"
#include "commands/text_paths.h"

namespace larkpin::cloud {

namespace {

constexpr std::string_view kLoginMessage = "Larkpin 로그인이 필요합니다. 브라우저에서 로그인한 뒤 다시 저장해 주세요.";
constexpr std::string_view kMissingRevisionMessage = "서버 응답에 project revision이 없습니다.";
// Counted in Unicode scalars, so the limit in bytes varies: 300 Hangul syllables take 900 bytes of
// UTF-8, 300 ASCII letters take 300.
constexpr std::size_t kBodyExcerptScalars = 300;

// A row of the table status_text scans. Rows are matched by equality, so their order carries no
// meaning, but of two rows with the same status only the first would be found.
struct Phrase {
  int status;
  std::string_view text;
};

// The HTTP status code registry's current phrases; a code it marks unused
// (306, 418) has none.
constexpr std::array kPhrases = {
    Phrase{100, "Continue"},
    Phrase{101, "Switching Protocols"},
    Phrase{102, "Processing"},
    Phrase{103, "Early Hints"},
    Phrase{200, "OK"},
    Phrase{201, "Created"},
    Phrase{202, "Accepted"},
    Phrase{203, "Non-Authoritative Information"},
    Phrase{204, "No Content"},
    Phrase{205, "Reset Content"},
    Phrase{206, "Partial Content"},
    Phrase{207, "Multi-Status"},
    Phrase{208, "Already Reported"},
    Phrase{226, "IM Used"},
    Phrase{300, "Multiple Choices"},
    Phrase{301, "Moved Permanently"},
    Phrase{302, "Found"},
    Phrase{303, "See Other"},
    Phrase{304, "Not Modified"},
    Phrase{305, "Use Proxy"},
    Phrase{307, "Temporary Redirect"},
    Phrase{308, "Permanent Redirect"},
    Phrase{400, "Bad Request"},
    Phrase{401, "Unauthorized"},
    Phrase{402, "Payment Required"},
    Phrase{403, "Forbidden"},
    Phrase{404, "Not Found"},
    Phrase{405, "Method Not Allowed"},
    Phrase{406, "Not Acceptable"},
    Phrase{407, "Proxy Authentication Required"},
    Phrase{408, "Request Timeout"},
    Phrase{409, "Conflict"},
    Phrase{410, "Gone"},
    Phrase{411, "Length Required"},
    Phrase{412, "Precondition Failed"},
    Phrase{413, "Content Too Large"},
    Phrase{414, "URI Too Long"},
    Phrase{415, "Unsupported Media Type"},
    Phrase{416, "Range Not Satisfiable"},
    Phrase{417, "Expectation Failed"},
    Phrase{421, "Misdirected Request"},
    Phrase{422, "Unprocessable Content"},
    Phrase{423, "Locked"},
    Phrase{424, "Failed Dependency"},
    Phrase{425, "Too Early"},
    Phrase{426, "Upgrade Required"},
    Phrase{428, "Precondition Required"},
    Phrase{429, "Too Many Requests"},
    Phrase{431, "Request Header Fields Too Large"},
    Phrase{451, "Unavailable For Legal Reasons"},
    Phrase{500, "Internal Server Error"},
    Phrase{501, "Not Implemented"},
    Phrase{502, "Bad Gateway"},
    Phrase{503, "Service Unavailable"},
    Phrase{504, "Gateway Timeout"},
    Phrase{505, "HTTP Version Not Supported"},
    Phrase{506, "Variant Also Negotiates"},
    Phrase{507, "Insufficient Storage"},
    Phrase{508, "Loop Detected"},
    Phrase{510, "Not Extended"},
    Phrase{511, "Network Authentication Required"},
};

}  // namespace

CloudError cloud_error(const char* code, std::string message, bool retryable) {
  return CloudError{code, std::move(message), retryable};
}
CloudError from_io_error(IoError error) { return cloud_error(codes::kLocalIoFailed, std::move(error.message), true); }
// A JSON failure shares the code of a local file failure; only the message tells the two apart.
CloudError from_json_error(const json::Error& error) {
  return cloud_error(codes::kLocalIoFailed, error.to_string(), true);
}
CloudError from_credential_error(std::string store_text) {
  return cloud_error(codes::kLocalIoFailed, std::move(store_text), true);
}
CloudError from_app_error(std::string shell_text) {
  return cloud_error(codes::kLocalIoFailed, std::move(shell_text), true);
}
CloudError from_request_build_error(platform::HttpFailure failure) {
  return cloud_error(codes::kLocalIoFailed, std::move(failure.message), true);
}
CloudError from_network_error(platform::HttpFailure failure) {
  return cloud_error(codes::kNetworkUnavailable, std::move(failure.message), true);
}
// The stage picks the code: a request refused while being built never reached the network and
// counts as a local failure, any other stage as an unavailable network.
CloudError from_http_failure(platform::HttpFailure failure) {
  return failure.stage == platform::HttpFailure::Stage::Build ? from_request_build_error(std::move(failure))
                                                              : from_network_error(std::move(failure));
}

// The number comes first in either case, so a message still names the status when the table has no
// row for it: 418 gives "418 <unknown status code>".
std::string status_text(int status) {
  std::string out = std::to_string(status);
  for (const Phrase& p : kPhrases) {
    if (p.status == status) return out + " " + std::string(p.text);
  }
  return out + " <unknown status code>";
}

CloudError error_from_response(const platform::HttpResponse& response, const char* code) {
  // Decided before the body is looked at: for these two statuses the caller's code and the
  // service's own text are dropped. The error is not retryable, since the same token would be
  // refused again.
  if (response.status == 401 || response.status == 403) {
    return cloud_error(codes::kLoginRequired, std::string(kLoginMessage), false);
  }
  const std::string lossy_body = utf8_lossy(response.body);
  // Trimmed before the excerpt is measured, so that surrounding white space neither uses up the
  // limit nor leaves a bare colon after the status when the body holds nothing else.
  std::string body(trim_unicode_white_space(lossy_body));
  std::string message = "Larkpin API 요청에 실패했습니다 (" + status_text(response.status) + ")";
  if (!body.empty()) {
    message += ": ";
    // cut is an offset in bytes, as substr needs it. It equals the body's size when the whole body
    // fits, and then no ellipsis is added.
    std::size_t cut = scalar_prefix_bytes(body, kBodyExcerptScalars);
    message += body.substr(0, cut);
    if (cut < body.size()) message += "…";
  }
  // Too many requests and server errors may pass with time: 429 and 503 are retryable, 404 and 409
  // are not, nor is a status of 600 or more.
  bool retryable = response.status == 429 || (response.status >= 500 && response.status <= 599);
  return cloud_error(code, std::move(message), retryable);
}

std::expected<std::uint64_t, CloudError> read_project_revision(const platform::HttpResponse& response) {
  auto missing = [] { return std::unexpected(cloud_error(codes::kMissingProjectRevision, std::string(kMissingRevisionMessage), false)); };
  auto value = response.header("X-Project-Revision");
  if (!value) return missing();
  // Admits tab and printable ASCII only; control bytes, 0x7f and bytes from 0x80 up count as a
  // missing revision. A value such as "12a" passes here and is left to the decimal parser.
  for (char c : *value) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7e))) return missing();
  }
  auto parsed = parse_decimal_u64(*value);
  if (!parsed) return missing();
  return *parsed;
}

}  // namespace larkpin::cloud
