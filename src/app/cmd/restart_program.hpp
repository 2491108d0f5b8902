// One restart path for every caller (the settings page's restart_app, the tray's restart).
#pragma once

#include <filesystem>
#include <string>

#include "app/cmd/desktop_host.hpp"

namespace critterpal::app {

// Clears the session marker (the exit handling does not run) and replaces this process with a new
// instance. Returns only when that failed: the marker is written again, since this run goes on, and the
// reason is returned for the caller to log and pass on.
std::string restart_program(DesktopHost& desktop, const std::filesystem::path& config_dir);

}  // namespace critterpal::app
