// What the overlay's web view does differently from other windows, whatever page it shows.
#pragma once

#include <string_view>

namespace critterpal::shell {

class Window;

inline constexpr std::string_view kOverlayWindowLabel = "main";

// The web view's own context menu never opens (it would grab the pointer, and the page would lose the
// mouse-up), and each page load that commits starts with the window passing clicks through, so a reload
// can never leave the monitor swallowing clicks. Call once, when the window is built.
void guard_overlay_page(Window& window);

}  // namespace critterpal::shell
