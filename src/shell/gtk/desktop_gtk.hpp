// The desktop as GDK and X11 show it: pointer, RandR monitors and the overlay window "main".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "shell/host/desktop_host.hpp"

namespace critterpal::shell {

class Application;
class StatusTray;

// How this process was started, read before anything else so a restart runs the same program.
struct ProgramLaunch {
  std::string program;            // the target of /proc/self/exe; argv[0] when that cannot be read
  std::vector<std::string> argv;  // argv[0] and the arguments, unchanged
  std::vector<std::string> environment;  // as inherited, before this run changed any variable
};
ProgramLaunch capture_program_launch(int argc, char** argv);

// Units: physical pixels (X root coordinates). GTK positions and sizes are logical; the window's
// scale factor converts between them. Main thread only.
class DesktopGtk final : public DesktopHost {
 public:
  DesktopGtk(Application& app, ProgramLaunch launch) : app_(app), launch_(std::move(launch)) {}
  ~DesktopGtk() override;
  DesktopGtk(const DesktopGtk&) = delete;
  DesktopGtk& operator=(const DesktopGtk&) = delete;

  std::expected<PointerSample, std::string> pointer_in_main() override;
  bool main_window_exists() const override;
  std::expected<std::vector<DesktopMonitor>, std::string> monitors() override;
  std::optional<std::size_t> monitor_of_main() override;
  std::optional<std::size_t> primary_monitor() override;
  std::expected<PhysicalBox, std::string> usable_area_of_main() override;
  // `changed` runs with the new area after the window manager moved or sized "main", changed its work area or the
  // monitors changed; only an area that differs from the last one handed on.
  void watch_usable_area(std::function<void(const PhysicalBox&)> changed);
  std::expected<void, std::string> set_main_position(std::int32_t x, std::int32_t y) override;
  std::expected<void, std::string> set_main_size(std::uint32_t width, std::uint32_t height) override;
  std::expected<void, std::string> set_main_click_through(bool ignore, std::optional<PhysicalBox> only) override;
  std::expected<void, std::string> set_main_shown_region(const std::vector<PhysicalBox>& boxes) override;
  std::expected<void, std::string> show_main_window() override;
  void set_tray_tooltip(const std::string& text) override;
  std::string tray_tooltip() const override { return tooltip_; }
  // The tray built by the setup step shows the tooltip from now on (the one kept so far at once).
  void attach_tray(StatusTray* tray);
  void quit(int code) override;
  std::string restart() override;

 private:
  Application& app_;
  ProgramLaunch launch_;
  std::string tooltip_;
  StatusTray* tray_ = nullptr;
  std::function<void(const PhysicalBox&)> on_usable_area_;
  std::optional<PhysicalBox> usable_area_sent_;
  guint usable_area_check_ = 0;
  bool filtering_ = false;
  void check_usable_area_soon();
  static GdkFilterReturn watch_filter(GdkXEvent* native, GdkEvent* event, gpointer data);
};

}  // namespace critterpal::shell
