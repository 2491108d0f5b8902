/*
 * Hands a prepared response to WebKit as bytes behind a memory stream, with status and headers,
 * then finishes the request and drops the caller's reference.
 */
#include "shell/gtk/scheme_reply.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <libsoup/soup.h>

#include <string_view>

namespace critterpal::shell {

void finish_scheme_request(WebKitURISchemeRequest* request, HttpResponse response) {
  // The body moves into the GBytes so large assets are not copied again.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  // The free function deletes the heap vector once the last reference to the bytes goes, so the
  // stream can still read it after this function returns.
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> owned_reply(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  WebKitURISchemeResponse* reply = owned_reply.get();
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Matched in exactly this spelling; the header also joins the list below.
    if (std::string_view(name) == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // Comes last because finishing still uses the request.
  g_object_unref(request);
}

}  // namespace critterpal::shell
