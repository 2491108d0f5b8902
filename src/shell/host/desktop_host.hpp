// What the pointer, monitor, window and lifecycle commands need from the desktop, without naming a toolkit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace critterpal::shell {

// A point in physical pixels.
struct PhysicalPoint {
  double x = 0;
  double y = 0;
};

// The pointer as the windowing layer has it now: where, and which buttons are held, counted as a page's mouse
// events count them (1 primary, 2 secondary, 4 middle).
struct PointerSample {
  PhysicalPoint at;
  std::uint32_t buttons = 0;
};

// A rectangle in physical pixels, relative to a window's top-left corner.
struct PhysicalBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One monitor as the windowing layer lists it; geometry in physical pixels, the whole frame.
struct DesktopMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1;  // physical pixels per logical unit
  std::string name;         // empty when the windowing layer gives none
};

// The part of a window that the screen shows and the window manager leaves free of its panels: the window's frame
// cut to its monitor and to that monitor's work area, relative to the window's top-left corner (empty when none
// of the window is shown). All boxes share one unit and, but for the answer, the root's origin.
inline PhysicalBox usable_part_of_window(const PhysicalBox& window, const PhysicalBox& monitor, const PhysicalBox& work_area) {
  const double left = std::max({window.x, monitor.x, work_area.x});
  const double top = std::max({window.y, monitor.y, work_area.y});
  const double right = std::min({window.x + window.width, monitor.x + monitor.width, work_area.x + work_area.width});
  const double bottom = std::min({window.y + window.height, monitor.y + monitor.height, work_area.y + work_area.height});
  if (right <= left || bottom <= top) return PhysicalBox{};
  return PhysicalBox{left - window.x, top - window.y, right - left, bottom - top};
}

// Every call comes on the main thread; failures are the windowing layer's error texts.
class DesktopHost {
 public:
  virtual ~DesktopHost() = default;

  // The pointer relative to the top-left corner of window "main" (of the desktop when it is closed).
  virtual std::expected<PointerSample, std::string> pointer_in_main() = 0;

  virtual bool main_window_exists() const = 0;
  // The monitors available to window "main", in the windowing layer's order.
  virtual std::expected<std::vector<DesktopMonitor>, std::string> monitors() = 0;
  // Index into monitors() of the monitor that holds most of "main", if any.
  virtual std::optional<std::size_t> monitor_of_main() = 0;
  // Index into monitors() of the primary monitor, if the windowing layer names one.
  virtual std::optional<std::size_t> primary_monitor() = 0;
  // The part of "main" the page may draw its panels in (`usable_part_of_window` on its monitor), physical pixels.
  virtual std::expected<PhysicalBox, std::string> usable_area_of_main() = 0;
  // Outer position and size of "main" in physical pixels.
  virtual std::expected<void, std::string> set_main_position(std::int32_t x, std::int32_t y) = 0;
  virtual std::expected<void, std::string> set_main_size(std::uint32_t width, std::uint32_t height) = 0;
  // Maps "main" again when it was hidden; an error when there is no "main".
  virtual std::expected<void, std::string> show_main_window() = 0;
  // True: every pointer event passes through "main" to what lies beneath it. False with `only`: "main" takes the
  // pointer inside that box alone and lets it through everywhere else.
  virtual std::expected<void, std::string> set_main_click_through(bool ignore,
                                                                  std::optional<PhysicalBox> only) = 0;
  // "main" is drawn inside these boxes only (an empty list: nowhere); outside them the desktop shows, and is clicked.
  virtual std::expected<void, std::string> set_main_shown_region(const std::vector<PhysicalBox>& boxes) = 0;

  // The tray icon's tooltip; kept here until the tray exists, which then shows it.
  virtual void set_tray_tooltip(const std::string& text) = 0;
  virtual std::string tray_tooltip() const = 0;

  // Ends the event loop with `code`; the exit work runs as for any clean end.
  virtual void quit(int code) = 0;
  // Replaces this process with a new instance of the program; returns only with the reason it could not.
  virtual std::string restart() = 0;
};

// Hands one text to the desktop's opener; `done` runs on another thread once the opener has ended.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  virtual void open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) = 0;
};

}  // namespace critterpal::shell

namespace critterpal::app {
// The program's commands speak of the desktop through these.
using shell::DesktopHost;
using shell::DesktopMonitor;
using shell::PhysicalBox;
using shell::PhysicalPoint;
using shell::PointerSample;
using shell::SystemOpener;
}  // namespace critterpal::app
