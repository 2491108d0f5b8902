// The window commands: reopening the overlay and opening the settings window.
#pragma once

#include <vector>

#include "app/dispatch/command_table.hpp"
#include "shell/config/window_config.hpp"
#include "shell/host/window_host.hpp"

namespace critterpal::app {

// Focuses "setting", or builds it from the settings as they are now; failures are logged, never returned.
void create_settings_window(WindowHost& host);

// Prepares "main" again and focuses it, or rebuilds it from the configured windows; logs which, then hands the
// outcome to `done`.
void reopen_main_window(WindowHost& host, const std::vector<shell::WindowConfig>& configured,
                        std::function<void(std::expected<void, std::string>)> done);

// Registers reopen_main_window and open_settings_window; `configured` outlives the dispatcher.
void register_window_commands(CommandDispatcher& commands, WindowHost& host,
                              const std::vector<shell::WindowConfig>& configured);

}  // namespace critterpal::app
