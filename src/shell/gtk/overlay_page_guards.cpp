#include "shell/gtk/overlay_page_guards.hpp"

#include "shell/gtk/window.hpp"

namespace critterpal::shell {

namespace {

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->set_ignore_cursor_events(true);
}

}  // namespace

void guard_overlay_page(Window& window) {
  g_signal_connect(window.web_view(), "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(on_load_changed), &window);
}

}  // namespace critterpal::shell
