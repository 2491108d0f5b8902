#include "shell/gtk/overlay_page_guards.hpp"

#include "shell/gtk/window.hpp"

namespace critterpal::shell {

namespace {

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// A new document or a new web process: nothing the old page asked for holds.
void pass_clicks(Window* window) { window->set_ignore_cursor_events(true); }

void pass_clicks_on_commit(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) pass_clicks(static_cast<Window*>(data));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  pass_clicks(static_cast<Window*>(data));
}

// Set again once mapped: a window manager's frame takes the window's input shape only when it changes. A page
// that follows the pointer asks again; a box the page asked for stays its own.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->pass_cursor_events_for_now();
  window->restore_cursor_events();
  return FALSE;
}

}  // namespace

void guard_overlay_page(Window& window) {
  g_signal_connect(window.web_view(), "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(pass_clicks_on_commit), &window);
  g_signal_connect(window.web_view(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  g_signal_connect(GTK_WIDGET(window.gtk_window()), "map-event", G_CALLBACK(on_map), &window);
  window.set_on_page_unanswered([&window] { window.pass_cursor_events_for_now(); });
}

}  // namespace critterpal::shell
