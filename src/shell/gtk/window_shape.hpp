// A top-level window's bounding shape: where it is drawn at all and can be pressed.
#pragma once

#include <optional>
#include <vector>

#include <gtk/gtk.h>

namespace critterpal::shell {

// Sets the shape of `window` (realized, on X11) to these boxes in its logical pixels; nullopt: the whole window.
// Set on the X window itself: a shape set through GDK clips GDK's own drawing too, and a web view then draws nothing.
void set_window_shape(GdkWindow* window, const std::optional<std::vector<GdkRectangle>>& boxes);

}  // namespace critterpal::shell
