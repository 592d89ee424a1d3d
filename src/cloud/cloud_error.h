#pragma once
// How the cloud client's failures become its one error record, CloudError
// (owned by the command layer, which answers it as a command's rejection):
// the constructors for library and system failures, and the reading of a
// failed answer of the service.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "json/error.h"
#include "platform/http_client.h"
#include "commands/error_records.h"

namespace larkpin::cloud {

using commands::CloudError;

namespace codes = commands::cloud_codes;

CloudError cloud_error(const char* code, std::string message, bool retryable);
CloudError from_io_error(IoError error);
CloudError from_json_error(const json::Error& error);
CloudError from_credential_error(std::string store_text);
CloudError from_app_error(std::string shell_text);
CloudError from_request_build_error(platform::HttpFailure failure);
CloudError from_network_error(platform::HttpFailure failure);
// A failure of the HTTP client: Build for a request part it refused,
// Transport for everything after.
CloudError from_http_failure(platform::HttpFailure failure);

// "404 Not Found"; "599 <unknown status code>" for a code the registry
// gives no phrase.
std::string status_text(int status);

// The answer of a request whose status lies outside 200..299, with the
// caller's code for that request. 401 and 403 mean the token is no longer
// accepted, whatever the request was.
CloudError error_from_response(const platform::HttpResponse& response, const char* code);

// The decimal text of "X-Project-Revision" of a successful answer.
std::expected<std::uint64_t, CloudError> read_project_revision(const platform::HttpResponse& response);

}  // namespace larkpin::cloud
