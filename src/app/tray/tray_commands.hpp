// What the host does when the user picks an entry of the tray menu.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config/window_config.hpp"
#include "shell/host/desktop_host.hpp"
#include "shell/host/window_host.hpp"

namespace critterpal::app {

inline constexpr std::string_view kTrayCommandEvent = "tray-command";

struct TrayCommandTarget {
  DesktopHost& desktop;
  WindowHost& windows;
  const std::vector<shell::WindowConfig>& configured_windows;  // "show" rebuilds a closed "main" from these
  // Sends "tray-command" with the command to the window "main"; nothing can fail (no "main" just hears nothing).
  std::function<void(std::string_view command)> emit_tray_command;
  std::filesystem::path config_dir;  // where the session marker lives
};

// Carries out one tray command on the main thread; an id that is none of the menu's does nothing.
// "restart" returns only when the new process could not be started.
void handle_tray_command(TrayCommandTarget& target, std::string_view id);

}  // namespace critterpal::app
