// The definitions of the windows the program builds while it runs.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/conf/host_settings.hpp"
#include "shell/config/window_config.hpp"

namespace critterpal::app {

// A rebuilt overlay: the configured "main" again, shown in the taskbar until its preparation hides it.
std::expected<shell::WindowConfig, std::string> main_window_options(const std::vector<shell::WindowConfig>& configured);
// "setting" on "/setting", 1000 x 650, undecorated, titled and themed from the settings.
shell::WindowConfig setting_window_options(const HostSettings& settings);

}  // namespace critterpal::app
