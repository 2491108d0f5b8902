// Answers a web view's custom-scheme request with a prepared response.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/pages/http_response.hpp"

namespace critterpal::shell {

// Finishes and releases `request` (which the caller referenced); call on the main thread.
void finish_scheme_request(WebKitURISchemeRequest* request, HttpResponse response);

}  // namespace critterpal::shell
