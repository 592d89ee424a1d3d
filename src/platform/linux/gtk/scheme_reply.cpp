/*
 * Turns a finished scheme answer into a WebKit response without copying the body, then drops the
 * local references so the request's side alone keeps the data alive.
 */
#include "platform/linux/gtk/scheme_reply.h"

#include <libsoup/soup.h>

#include <vector>

namespace larkpin::gtk {

namespace {

// The number is passed on unchanged beside this phrase; a 500, for example, goes out as 500
// "Error".
const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
  }
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, page_bridge::SchemeResponse response) {
  // GBytes wraps this vector's memory, so the vector moves to the heap and is deleted by the free
  // function when the last reference goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), reason_of(response.status));
  webkit_uri_scheme_response_set_content_type(out, response.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.media_type.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace larkpin::gtk
