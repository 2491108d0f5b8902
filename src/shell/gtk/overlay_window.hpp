// Turns the window "main" into the desktop overlay: borderless, on top, covering its monitor, click-through.
#pragma once

#include <expected>
#include <string>

#include "shell/host/desktop_host.hpp"

namespace critterpal::shell {

class Window;

// Main thread; `window` is "main", which `desktop` addresses. Every step but the last is best
// effort; only switching on click-through can fail.
std::expected<void, std::string> prepare_overlay_window(Window& window, DesktopHost& desktop);

}  // namespace critterpal::shell
