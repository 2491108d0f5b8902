// The one way the program restarts itself: from the settings page, the tray and after an installed update.
#pragma once

#include <filesystem>
#include <string>

#include "shell/host/desktop_host.hpp"

namespace critterpal::app {

// Clears the session marker (this run ends on purpose), flushes the log and starts the program file saved
// at start-up with the original arguments in place of this process; nothing of the normal exit path runs,
// so the new instance's marker stays. Returns only when the start failed: the marker is written again
// (this run goes on) and the reason is returned.
std::string restart_program(DesktopHost& host, const std::filesystem::path& config_dir);

}  // namespace critterpal::app
