// The definitions of the windows the program builds while it runs.
#pragma once

#include "app/conf/host_settings.hpp"
#include "shell/config/window_config.hpp"

namespace critterpal::app {

// A rebuilt overlay: the configured "main" but shown in the taskbar until it is prepared.
shell::WindowConfig main_window_options();
// "setting" on "/setting", 1000 x 650, undecorated, titled and themed from the settings.
shell::WindowConfig setting_window_options(const HostSettings& settings);

}  // namespace critterpal::app
