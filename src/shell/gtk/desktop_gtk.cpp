#include "shell/gtk/desktop_gtk.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <linux/close_range.h>

#include "shell/gtk/application.hpp"
#include "shell/gtk/status_tray.hpp"
#include "shell/gtk/window.hpp"

extern char** environ;

namespace critterpal::shell {

namespace {

constexpr const char* kMainLabel = "main";
// X11 keeps window sizes in 16 bits.
constexpr std::uint32_t kMaxWindowSide = 32767;

std::int32_t floor_div(std::int64_t value, int by) {
  std::int64_t q = value / by;
  if ((value % by != 0) && ((value < 0) != (by < 0))) --q;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(q, INT_MIN, INT_MAX));
}

int ceil_div(std::uint32_t value, int by) { return static_cast<int>((value + static_cast<std::uint32_t>(by) - 1) / by); }

struct PhysicalRect {
  std::int64_t x, y, width, height;
};

std::int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
  std::int64_t w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  std::int64_t h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return (w > 0 && h > 0) ? w * h : 0;
}

// RandR 1.5 monitors, the server's own list; GDK leaves out monitors without an output of their own.
std::optional<std::vector<std::pair<DesktopMonitor, bool>>> randr_monitors(GdkDisplay* display, double scale) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
      (major == 1 && minor < 5) || major < 1)
    return std::nullopt;
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  if (gdk_x11_display_error_trap_pop(display) != 0 || info == nullptr) {
    if (info) XRRFreeMonitors(info);
    return std::nullopt;
  }
  std::vector<std::pair<DesktopMonitor, bool>> list;
  for (int i = 0; i < count; ++i) {
    DesktopMonitor m;
    m.x = info[i].x;
    m.y = info[i].y;
    m.width = static_cast<std::uint32_t>(std::max(0, info[i].width));
    m.height = static_cast<std::uint32_t>(std::max(0, info[i].height));
    m.scale_factor = scale;
    if (info[i].name != None) {
      gdk_x11_display_error_trap_push(display);
      char* name = XGetAtomName(dpy, info[i].name);
      gdk_x11_display_error_trap_pop_ignored(display);
      if (name) {
        m.name = name;
        XFree(name);
      }
    }
    list.emplace_back(std::move(m), info[i].primary != 0);
  }
  XRRFreeMonitors(info);
  return list;
}

// GDK's monitors, for a display without RandR 1.5: logical geometry times the scale.
std::vector<std::pair<DesktopMonitor, bool>> gdk_monitors(GdkDisplay* display) {
  std::vector<std::pair<DesktopMonitor, bool>> list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    DesktopMonitor m;
    m.x = r.x * scale;
    m.y = r.y * scale;
    m.width = static_cast<std::uint32_t>(std::max(0, r.width * scale));
    m.height = static_cast<std::uint32_t>(std::max(0, r.height * scale));
    m.scale_factor = scale;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    list.emplace_back(std::move(m), gdk_monitor_is_primary(monitor) != FALSE);
  }
  return list;
}

}  // namespace

ProgramLaunch capture_program_launch(int argc, char** argv) {
  ProgramLaunch launch;
  for (int i = 0; i < argc; ++i) launch.argv.emplace_back(argv[i]);
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) launch.program.assign(buffer, static_cast<std::size_t>(n));
  else if (!launch.argv.empty()) launch.program = launch.argv.front();
  for (char** e = environ; e && *e; ++e) launch.environment.emplace_back(*e);
  return launch;
}

namespace {

GtkWindow* main_gtk_window(const Application& app) {
  Window* w = app.window(kMainLabel);
  return w ? w->gtk_window() : nullptr;
}

int scale_of(const Application& app) {
  if (GtkWindow* w = main_gtk_window(app)) return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

// Physical pixels to the window's logical ones, rounded outwards so the whole box is covered.
GdkRectangle logical_box(const PhysicalBox& b, double scale) {
  const auto left = static_cast<int>(std::floor(b.x / scale)), top = static_cast<int>(std::floor(b.y / scale));
  const auto right = static_cast<int>(std::ceil((b.x + b.width) / scale));
  const auto bottom = static_cast<int>(std::ceil((b.y + b.height) / scale));
  return GdkRectangle{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Top-left corner of "main" in logical units.
void main_origin(GtkWindow* w, int& x, int& y) {
  x = 0;
  y = 0;
  if (w == nullptr) return;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w)); gw && gtk_widget_get_mapped(GTK_WIDGET(w)))
    gdk_window_get_origin(gw, &x, &y);
  else
    gtk_window_get_position(w, &x, &y);
}

std::vector<std::pair<DesktopMonitor, bool>> all_monitors(const Application& app) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  if (auto list = randr_monitors(display, scale_of(app))) return *list;
  return gdk_monitors(display);
}

// The buttons held, counted as a page's mouse events count them.
std::uint32_t held_buttons(GdkModifierType mask) {
  std::uint32_t buttons = 0;
  if (mask & GDK_BUTTON1_MASK) buttons |= 1;
  if (mask & GDK_BUTTON3_MASK) buttons |= 2;
  if (mask & GDK_BUTTON2_MASK) buttons |= 4;
  return buttons;
}

}  // namespace

std::expected<PointerSample, std::string> DesktopGtk::pointer_in_main() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("no display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected("no pointer device");
  const int scale = scale_of(app_);
  double x = 0, y = 0;
  GdkModifierType mask{};
  GtkWindow* main = main_gtk_window(app_);
  // Asked of the shown window itself, the server answers relative to it in one round trip, where the screen
  // position less the window's origin takes two; the page polls this several times a second.
  if (GdkWindow* gw = main ? gtk_widget_get_window(GTK_WIDGET(main)) : nullptr; gw && gtk_widget_get_mapped(GTK_WIDGET(main))) {
    gdk_window_get_device_position_double(gw, pointer, &x, &y, &mask);
    return PointerSample{{x * scale, y * scale}, held_buttons(mask)};
  }
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  gdk_window_get_device_position_double(root, pointer, &x, &y, &mask);
  int ox = 0, oy = 0;
  main_origin(main, ox, oy);
  return PointerSample{{(x - ox) * scale, (y - oy) * scale}, held_buttons(mask)};
}

bool DesktopGtk::main_window_exists() const { return app_.window(kMainLabel) != nullptr; }

std::expected<std::vector<DesktopMonitor>, std::string> DesktopGtk::monitors() {
  if (gdk_display_get_default() == nullptr) return std::unexpected("no display");
  std::vector<DesktopMonitor> list;
  for (auto& [monitor, primary] : all_monitors(app_)) list.push_back(std::move(monitor));
  return list;
}

std::optional<std::size_t> DesktopGtk::monitor_of_main() {
  GtkWindow* w = main_gtk_window(app_);
  if (w == nullptr) return std::nullopt;
  const int scale = scale_of(app_);
  int x = 0, y = 0, width = 0, height = 0;
  main_origin(w, x, y);
  gtk_window_get_size(w, &width, &height);
  const PhysicalRect window{std::int64_t{x} * scale, std::int64_t{y} * scale, std::int64_t{width} * scale,
                            std::int64_t{height} * scale};
  auto list = all_monitors(app_);
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& m = list[i].first;
    std::int64_t area = overlap(window, {m.x, m.y, m.width, m.height});
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  return best;
}

std::optional<std::size_t> DesktopGtk::primary_monitor() {
  auto list = all_monitors(app_);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].second) return i;
  return std::nullopt;
}

std::expected<PhysicalBox, std::string> DesktopGtk::usable_area_of_main() {
  GtkWindow* w = main_gtk_window(app_);
  if (w == nullptr) return std::unexpected("main window not found");
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("no display");
  int x = 0, y = 0, width = 0, height = 0;
  main_origin(w, x, y);
  gtk_window_get_size(w, &width, &height);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* monitor = gw != nullptr ? gdk_display_get_monitor_at_window(display, gw)
                                      : gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
  if (monitor == nullptr) return std::unexpected("main is on no monitor");
  // GDK's work area of a monitor is the window manager's _NET_WORKAREA cut to that monitor.
  GdkRectangle frame{}, work{};
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const auto box = [](const GdkRectangle& r) { return PhysicalBox{double(r.x), double(r.y), double(r.width), double(r.height)}; };
  const PhysicalBox logical = usable_part_of_window(PhysicalBox{double(x), double(y), double(width), double(height)}, box(frame), box(work));
  const double scale = scale_of(app_);
  return PhysicalBox{logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
}

DesktopGtk::~DesktopGtk() {
  if (usable_area_check_ != 0) g_source_remove(usable_area_check_);
  if (!filtering_) return;
  gdk_window_remove_filter(nullptr, watch_filter, this);
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
}

void DesktopGtk::check_usable_area_soon() {
  if (usable_area_check_ != 0) return;
  usable_area_check_ = g_idle_add(+[](gpointer data) -> gboolean {
    auto* self = static_cast<DesktopGtk*>(data);
    self->usable_area_check_ = 0;
    auto area = self->usable_area_of_main();
    if (!area || !self->on_usable_area_) return G_SOURCE_REMOVE;
    const auto same = [](const PhysicalBox& a, const PhysicalBox& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    if (self->usable_area_sent_ && same(*self->usable_area_sent_, *area)) return G_SOURCE_REMOVE;
    self->usable_area_sent_ = *area;
    self->on_usable_area_(*area);
    return G_SOURCE_REMOVE;
  }, this);
}

GdkFilterReturn DesktopGtk::watch_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* self = static_cast<DesktopGtk*>(data);
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == ConfigureNotify) self->check_usable_area_soon();
  else if (event->type == PropertyNotify && event->xproperty.window == GDK_ROOT_WINDOW() &&
           event->xproperty.atom == gdk_x11_get_xatom_by_name("_NET_WORKAREA"))
    self->check_usable_area_soon();
  return GDK_FILTER_CONTINUE;
}

void DesktopGtk::watch_usable_area(std::function<void(const PhysicalBox&)> changed) {
  on_usable_area_ = std::move(changed);
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr || filtering_) return;
  // The work area is a property of the root window; its changes reach this client only when it asks for them.
  if (GdkWindow* root = gdk_screen_get_root_window(screen))
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(nullptr, watch_filter, this);
  g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(+[](DesktopGtk* self) { self->check_usable_area_soon(); }), this);
  filtering_ = true;
  check_usable_area_soon();
}

std::expected<void, std::string> DesktopGtk::set_main_position(std::int32_t x, std::int32_t y) {
  Window* own = app_.window(kMainLabel);
  if (own == nullptr) return std::unexpected("main window not found");
  const int scale = scale_of(app_);
  // Pinned: a window manager that places the overlay below a panel is asked again.
  own->pin_position(floor_div(x, scale), floor_div(y, scale));
  return {};
}

std::expected<void, std::string> DesktopGtk::set_main_size(std::uint32_t width, std::uint32_t height) {
  GtkWindow* w = main_gtk_window(app_);
  if (w == nullptr) return std::unexpected("main window not found");
  if (width == 0 || height == 0) return std::unexpected("a window size must not be zero");
  const int scale = scale_of(app_);
  const int lw = ceil_div(std::min(width, kMaxWindowSide), scale);
  const int lh = ceil_div(std::min(height, kMaxWindowSide), scale);
  if (Window* own = app_.window(kMainLabel)) own->resize(lw, lh);
  return {};
}

std::expected<void, std::string> DesktopGtk::set_main_click_through(bool ignore, std::optional<PhysicalBox> only) {
  Window* w = app_.window(kMainLabel);
  if (w == nullptr) return std::unexpected("main window not found");
  if (ignore || !only) {
    w->set_ignore_cursor_events(ignore);
    return {};
  }
  w->take_cursor_events_in(logical_box(*only, scale_of(app_)));
  return {};
}

std::expected<void, std::string> DesktopGtk::set_main_shown_region(const std::vector<PhysicalBox>& boxes) {
  Window* w = app_.window(kMainLabel);
  if (w == nullptr) return std::unexpected("main window not found");
  const double scale = scale_of(app_);
  std::vector<GdkRectangle> shown;
  shown.reserve(boxes.size());
  for (const auto& b : boxes) shown.push_back(logical_box(b, scale));
  w->show_only(std::move(shown));
  return {};
}

std::expected<void, std::string> DesktopGtk::show_main_window() {
  GtkWindow* w = main_gtk_window(app_);
  if (w == nullptr) return std::unexpected("main window not found");
  gtk_widget_show(GTK_WIDGET(w));
  return {};
}

void DesktopGtk::set_tray_tooltip(const std::string& text) {
  tooltip_ = text;
  if (tray_ != nullptr) tray_->set_title(text);
}

void DesktopGtk::attach_tray(StatusTray* tray) {
  tray_ = tray;
  if (tray_ != nullptr && !tooltip_.empty()) tray_->set_title(tooltip_);
}

void DesktopGtk::quit(int code) { app_.quit(code); }

std::string DesktopGtk::restart() {
  if (launch_.program.empty()) return "the program's path is not known";
  if (auto logger = spdlog::default_logger()) logger->flush();
  if (tray_ != nullptr) tray_->flush_bus();
  std::vector<char*> argv;
  for (auto& arg : launch_.argv) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(launch_.program.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (auto& entry : launch_.environment) env.push_back(entry.data());
  env.push_back(nullptr);
  // Nothing this run opened may leak into the new instance (sockets of the web processes, files).
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(launch_.program.c_str(), argv.data(), env.data());
  return std::string("cannot start ") + launch_.program + ": " + std::strerror(errno);
}

}  // namespace critterpal::shell
