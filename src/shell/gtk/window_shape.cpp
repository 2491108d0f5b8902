/*
 * Replaces the bounding shape of one X11 window, either with boxes scaled from logical to device
 * pixels or, without a list, with no mask at all.
 */
#include "shell/gtk/window_shape.hpp"

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace critterpal::shell {

namespace {

short clamp_short(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }
// XRectangle has 16-bit fields, so values are clamped rather than wrapped: width 40000 at scale 2
// gives 80000 and is cut to 65535.
unsigned short clamp_ushort(long v) { return static_cast<unsigned short>(std::clamp<long>(v, 0, 65535)); }

}  // namespace

void set_window_shape(GdkWindow* window, const std::optional<std::vector<GdkRectangle>>& boxes) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  if (!boxes) {
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  const long scale = std::max(1, gdk_window_get_scale_factor(window));
  std::vector<XRectangle> rects;
  rects.reserve(boxes->size());
  for (const auto& b : *boxes)
    rects.push_back(XRectangle{clamp_short(b.x * scale), clamp_short(b.y * scale), clamp_ushort(b.width * scale),
                               clamp_ushort(b.height * scale)});
  // An empty list still gets here and sets an empty shape, unlike nullopt.
  XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
}

}  // namespace critterpal::shell
