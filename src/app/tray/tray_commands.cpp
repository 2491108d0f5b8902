#include "app/tray/tray_commands.hpp"

#include <array>

#include "app/cmd/restart_program.hpp"
#include "app/target_log.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/utils/window_commands.hpp"

namespace critterpal::app {
namespace {

void log_info(std::string_view text) { log_with_target(spdlog::level::info, kTrayLogTarget, text); }
void log_error(std::string_view text) { log_with_target(spdlog::level::err, kTrayLogTarget, text); }

// The commands that show the overlay first, so the page is visible when it reacts.
constexpr std::array<std::string_view, 4> kShownThenForwarded = {"toggle_pause", "toggle_quiet", "recall", "go_home"};

void show_sprite(TrayCommandTarget& t) {
  if (!t.desktop.main_window_exists()) {
    // The rebuilt page starts on its own and gets no "show"; the outcome is logged by the reopen itself.
    reopen_main_window(t.windows, t.configured_windows, [](std::expected<void, std::string>) {});
    return;
  }
  if (auto shown = t.desktop.show_main_window(); !shown) log_error("failed to show sprite window: " + shown.error());
  t.emit_tray_command("show");
}

}  // namespace

void handle_tray_command(TrayCommandTarget& t, std::string_view id) {
  if (id == "show") return show_sprite(t);
  for (std::string_view forwarded : kShownThenForwarded) {
    if (id != forwarded) continue;
    if (t.desktop.main_window_exists()) (void)t.desktop.show_main_window();
    t.emit_tray_command(id);
    return;
  }
  if (id == "hide15") {
    // The page hides its window itself.
    t.emit_tray_command(id);
  } else if (id == "switch_sprite" || id == "setting") {
    create_settings_window(t.windows);
  } else if (id == "restart") {
    log_info("Restart CritterPal");
    log_error("Restart failed: " + restart_program(t.desktop, t.config_dir));
  } else if (id == "quit") {
    log_info("Quit CritterPal");
    t.desktop.quit(0);
  }
}

}  // namespace critterpal::app
