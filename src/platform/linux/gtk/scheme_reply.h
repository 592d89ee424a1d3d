#pragma once
// Hands a scheme's answer to the web engine: status, type, headers and body.

#include <webkit2/webkit2.h>

#include "platform/page_bridge/scheme_responses.h"

namespace larkpin::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, page_bridge::SchemeResponse response);

}  // namespace larkpin::gtk
