// Baseline for the benchmarks: a plain WebKitGTK window loading a local page.
//   bench_bare_webview [--transparent] [--size WxH] [--at X,Y] [--damage-tracking] [--shape X,Y,W,H] PAGE_URL
// --transparent gives it the overlay's kind of window (RGBA visual, no decorations, a transparent page background);
// --size its size (the overlay covers the monitor) and --at its place (the top-left corner by default); --damage-tracking has WebKit recomposite only what a frame changed,
// and --shape draws the window inside that box only (its X bounding shape), as the program does for its overlay.
// On SIGUSR2 it prints "frames N", the page's `window.__frames` (how many frames the page says it drew), so a
// benchmark can check that the baseline really draws.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "shell/gtk/damage_tracking.hpp"
#include "shell/gtk/first_paint_probe.hpp"
#include "shell/gtk/window_shape.hpp"

namespace {

void print_frames(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::printf("frames %s\n", value ? jsc_value_to_string(value) : "-1");
  std::fflush(stdout);
  if (value) g_object_unref(value);
}

gboolean on_frames_asked(gpointer view) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "String(window.__frames | 0)", -1, nullptr, nullptr, nullptr,
                                      print_frames, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool transparent = false, damage_tracking = false;
  int width = 800, height = 600;
  cairo_rectangle_int_t shape{0, 0, 0, 0};
  int at_x = 0, at_y = 0;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--transparent") == 0) transparent = true;
    else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (std::strcmp(argv[i], "--damage-tracking") == 0) damage_tracking = true;
    else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc)
      std::sscanf(argv[++i], "%d,%d,%d,%d", &shape.x, &shape.y, &shape.width, &shape.height);
    else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%d,%d", &at_x, &at_y);
    else url = argv[i];
  }
  if (!url) {
    std::fprintf(stderr, "usage: %s [--transparent] [--size WxH] PAGE_URL\n", argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  if (damage_tracking && !critterpal::shell::enable_damage_tracking(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view))))
    std::fprintf(stderr, "this WebKit has no %s feature\n", critterpal::shell::kDamageTrackingFeature);
  if (shape.width > 0 && shape.height > 0) {
    static const cairo_rectangle_int_t kept = shape;
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       critterpal::shell::set_window_shape(gtk_widget_get_window(w), std::vector<GdkRectangle>{kept});
                     }), nullptr);
  }
  if (transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), at_x, at_y);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  if (g_getenv("CRITTERPAL_BENCH_FIRST_PAINT"))
    critterpal::shell::probe_first_paint(WEBKIT_WEB_VIEW(view), [] { gtk_main_quit(); });
  // Not SIGUSR1: the JavaScript engine suspends its threads with it, and a handler of ours stalls its collector.
  g_unix_signal_add(SIGUSR2, on_frames_asked, view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
