// What the overlay's web view does differently from other windows, whatever page it shows.
#pragma once

#include <string_view>

namespace critterpal::shell {

class Window;

inline constexpr std::string_view kOverlayWindowLabel = "main";

// The web view's own context menu never opens (it would grab the pointer, and the page would lose the
// mouse-up). The window passes clicks through whenever the page cannot be the one deciding: each time it is
// shown, each page load that commits, and while the page does not answer or its web process is gone; only
// the page's own pointer loop lets it take the mouse again. Call once, when the window is built.
void guard_overlay_page(Window& window);

}  // namespace critterpal::shell
