// The window commands: reopening the overlay and opening the settings window.
#pragma once

#include "app/dispatch/command_table.hpp"
#include "shell/host/window_host.hpp"

namespace critterpal::app {

// Focuses "setting", or builds it from the settings as they are now; failures are logged, never returned.
void create_settings_window(WindowHost& host);

// Prepares "main" again and focuses it, or rebuilds it; logs which, then hands the outcome to `done`.
void reopen_main_window(WindowHost& host, std::function<void(std::expected<void, std::string>)> done);

// Registers reopen_main_window and open_settings_window.
void register_window_commands(CommandDispatcher& commands, WindowHost& host);

}  // namespace critterpal::app
