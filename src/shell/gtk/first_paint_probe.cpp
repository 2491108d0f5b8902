#include "shell/gtk/first_paint_probe.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <cstdio>

namespace critterpal::shell {

namespace {

struct Probe {
  std::function<void()> done;
  gulong handler = 0;
};

constexpr const char* kTwoFrames =
    "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));";

void on_frames(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  // The value is not read; only its arrival counts.
  const GObjectPtr<JSCValue> frames(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
  std::printf("first-paint-us %lld\n", static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
  auto done = std::move(probe->done);
  delete probe;
  if (done) done();
}

void on_probe_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* probe = static_cast<Probe*>(data);
  g_signal_handler_disconnect(view, probe->handler);
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr, on_frames,
                                                 probe);
}

}  // namespace

void probe_first_paint(WebKitWebView* view, std::function<void()> done) {
  auto* probe = new Probe{std::move(done)};
  probe->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_probe_load_changed), probe);
}

}  // namespace critterpal::shell
