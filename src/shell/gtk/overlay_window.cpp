#include "shell/gtk/overlay_window.hpp"

#include <spdlog/spdlog.h>

#include "shell/gtk/application.hpp"
#include "shell/gtk/window.hpp"

namespace critterpal::shell {

std::expected<void, std::string> prepare_overlay_window(Window& window, DesktopHost& desktop) {
  GtkWindow* w = window.gtk_window();
  gtk_window_unfullscreen(w);
  gtk_window_set_decorated(w, FALSE);
  window.set_resizable(false);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  // The monitor that holds the window, else the primary one; Xvfb and some setups name no primary.
  if (auto monitors = desktop.monitors(); monitors && !monitors->empty()) {
    auto index = desktop.monitor_of_main();
    if (!index) index = desktop.primary_monitor();
    if (!index || *index >= monitors->size()) index = 0;  // the setup may change between the queries
    const auto& m = (*monitors)[*index];
    // Placement is best effort: the overlay still works where it is.
    if (auto moved = desktop.set_main_position(m.x, m.y); !moved) spdlog::warn("overlay placement: {}", moved.error());
    if (auto sized = desktop.set_main_size(m.width, m.height); !sized) spdlog::warn("overlay size: {}", sized.error());
  }
  return desktop.set_main_click_through(true, std::nullopt);
}

}  // namespace critterpal::shell
