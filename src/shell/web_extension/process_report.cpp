// Loaded into every web process of the program: tells each page's view which process serves it, so the host judges
// a silent page by its own process and not by the others.
#include "shell/web_extension/process_report.hpp"

#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace {

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  // The message is floating: sending it takes it.
  WebKitUserMessage* report =
      webkit_user_message_new(critterpal::shell::kWebProcessReport, g_variant_new_int64(static_cast<gint64>(getpid())));
  webkit_web_page_send_message_to_view(page, report, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
