// critterpal-xfixture: a plain coloured X11 window that reports its button presses, for real-window tests.
//   critterpal-xfixture --geometry WxH+X+Y --color '#rrggbb' [--name N]
//     maps the window, writes "ready 0xID" to stderr once it is viewable, then one line
//     "press BUTTON X Y" (window-relative) per button press to stdout; ends on SIGTERM/SIGINT.
//   critterpal-xfixture --root-color '#rrggbb'
//     sets a solid root pixmap with _XROOTPMAP_ID (what a compositor paints behind windows) and exits.
//   critterpal-xfixture --takes-pointer 0xID X Y
//     prints "yes" when root point X,Y lies inside window 0xID and its input shape (so a press there goes to
//     that window, unless another window is above it), else "no". A press outside the window's bounding shape
//     passes too, so both shapes count.
//   critterpal-xfixture --shown 0xID
//     prints the window's bounding shape: one line "X Y W H" per rectangle, window-relative.
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int sig) {
  (void)sig;
  stop_requested = 1;
}

static int usage(void) {
  fprintf(stderr,
          "usage: critterpal-xfixture --geometry WxH+X+Y --color '#rrggbb' [--name N]\n"
          "       critterpal-xfixture --root-color '#rrggbb'\n"
          "       critterpal-xfixture --takes-pointer 0xID X Y\n"
          "       critterpal-xfixture --shown 0xID\n");
  return 2;
}

static int parse_color(const char *text, unsigned long *rgb) {
  if (text == NULL || text[0] != '#' || strlen(text) != 7) return 0;
  char *end = NULL;
  unsigned long value = strtoul(text + 1, &end, 16);
  if (end == NULL || *end != '\0') return 0;
  *rgb = value;
  return 1;
}

// Maps 0xRRGGBB to a pixel of the default visual (a TrueColor visual on Xvfb).
static unsigned long pixel_for(Display *dpy, unsigned long rgb) {
  XColor color;
  color.red = (unsigned short)(((rgb >> 16) & 0xff) * 257);
  color.green = (unsigned short)(((rgb >> 8) & 0xff) * 257);
  color.blue = (unsigned short)((rgb & 0xff) * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &color)) return rgb;
  return color.pixel;
}

static int set_root_color(Display *dpy, unsigned long rgb) {
  int screen = DefaultScreen(dpy);
  Window root = RootWindow(dpy, screen);
  unsigned int width = (unsigned int)DisplayWidth(dpy, screen);
  unsigned int height = (unsigned int)DisplayHeight(dpy, screen);
  Pixmap pixmap = XCreatePixmap(dpy, root, width, height, (unsigned int)DefaultDepth(dpy, screen));
  GC gc = XCreateGC(dpy, pixmap, 0, NULL);
  XSetForeground(dpy, gc, pixel_for(dpy, rgb));
  XFillRectangle(dpy, pixmap, gc, 0, 0, width, height);
  XFreeGC(dpy, gc);
  Atom prop_root = XInternAtom(dpy, "_XROOTPMAP_ID", False);
  Atom prop_esetroot = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
  XChangeProperty(dpy, root, prop_root, XA_PIXMAP, 32, PropModeReplace, (unsigned char *)&pixmap, 1);
  XChangeProperty(dpy, root, prop_esetroot, XA_PIXMAP, 32, PropModeReplace, (unsigned char *)&pixmap, 1);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  XClearWindow(dpy, root);
  // The pixmap must outlive this client, or the property would name a freed pixmap.
  XSetCloseDownMode(dpy, RetainPermanent);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}

static int ignore_x_error(Display *dpy, XErrorEvent *error) {
  (void)dpy;
  (void)error;
  return 0;
}

static int in_shape(Display *dpy, Window win, int kind, int wx, int wy) {
  int count = 0, ordering = 0;
  XRectangle *rects = XShapeGetRectangles(dpy, win, kind, &count, &ordering);
  int inside = 0;
  for (int i = 0; i < count && !inside; ++i)
    inside = wx >= rects[i].x && wy >= rects[i].y && wx < rects[i].x + rects[i].width && wy < rects[i].y + rects[i].height;
  if (rects != NULL) XFree(rects);
  return inside;
}

// Whether root point x,y is inside the window's input and bounding shapes; -1 when the window is gone.
static int takes_pointer(Display *dpy, Window win, int x, int y) {
  XSetErrorHandler(ignore_x_error);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, win, &attrs)) return -1;
  if (attrs.map_state != IsViewable) return 0;
  int wx = 0, wy = 0;
  Window child;
  if (!XTranslateCoordinates(dpy, RootWindow(dpy, DefaultScreen(dpy)), win, x, y, &wx, &wy, &child)) return -1;
  if (wx < 0 || wy < 0 || wx >= attrs.width || wy >= attrs.height) return 0;
  return in_shape(dpy, win, ShapeInput, wx, wy) && in_shape(dpy, win, ShapeBounding, wx, wy);
}

// Prints the bounding shape's rectangles; -1 when the window is gone.
static int print_shown(Display *dpy, Window win) {
  XSetErrorHandler(ignore_x_error);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, win, &attrs)) return -1;
  int count = 0, ordering = 0;
  XRectangle *rects = XShapeGetRectangles(dpy, win, ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) printf("%d %d %d %d\n", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  if (rects != NULL) XFree(rects);
  return 0;
}

int main(int argc, char **argv) {
  const char *geometry = NULL;
  const char *color_text = NULL;
  const char *root_color_text = NULL;
  const char *name = "critterpal-xfixture";
  const char *probe[3] = {NULL, NULL, NULL};
  const char *shown = NULL;
  for (int i = 1; i < argc; ++i) {
    if (i + 3 < argc && strcmp(argv[i], "--takes-pointer") == 0) {
      probe[0] = argv[++i];
      probe[1] = argv[++i];
      probe[2] = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--shown") == 0) {
      shown = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--geometry") == 0) {
      geometry = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--color") == 0) {
      color_text = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--name") == 0) {
      name = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--root-color") == 0) {
      root_color_text = argv[++i];
    } else {
      return usage();
    }
  }

  Display *dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "critterpal-xfixture: cannot open display\n");
    return 1;
  }

  if (probe[0] != NULL) {
    int inside = takes_pointer(dpy, (Window)strtoul(probe[0], NULL, 16), atoi(probe[1]), atoi(probe[2]));
    XCloseDisplay(dpy);
    if (inside < 0) {
      fprintf(stderr, "critterpal-xfixture: no window %s\n", probe[0]);
      return 1;
    }
    printf("%s\n", inside ? "yes" : "no");
    return 0;
  }

  if (shown != NULL) {
    int done = print_shown(dpy, (Window)strtoul(shown, NULL, 16));
    XCloseDisplay(dpy);
    if (done < 0) fprintf(stderr, "critterpal-xfixture: no window %s\n", shown);
    return done < 0 ? 1 : 0;
  }

  if (root_color_text != NULL) {
    unsigned long rgb = 0;
    if (!parse_color(root_color_text, &rgb)) return usage();
    return set_root_color(dpy, rgb);
  }

  unsigned long rgb = 0;
  if (geometry == NULL || !parse_color(color_text, &rgb)) return usage();
  int x = 0, y = 0;
  unsigned int width = 0, height = 0;
  int mask = XParseGeometry(geometry, &x, &y, &width, &height);
  if (!(mask & WidthValue) || !(mask & HeightValue) || width == 0 || height == 0) return usage();

  int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  attrs.background_pixel = pixel_for(dpy, rgb);
  attrs.event_mask = ButtonPressMask | StructureNotifyMask | ExposureMask;
  Window win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attrs);

  XSizeHints *size_hints = XAllocSizeHints();
  size_hints->flags = USPosition | USSize | PPosition | PSize;
  size_hints->x = x;
  size_hints->y = y;
  size_hints->width = (int)width;
  size_hints->height = (int)height;
  XClassHint *class_hint = XAllocClassHint();
  class_hint->res_name = (char *)"critterpal-xfixture";
  class_hint->res_class = (char *)"CritterpalXfixture";
  XTextProperty title;
  char *title_list[1] = {(char *)name};
  XStringListToTextProperty(title_list, 1, &title);
  XSetWMProperties(dpy, win, &title, &title, NULL, 0, size_hints, NULL, class_hint);
  XFree(title.value);
  XFree(size_hints);
  XFree(class_hint);
  long pid = (long)getpid();
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char *)&pid, 1);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  signal(SIGPIPE, SIG_IGN);

  XMapRaised(dpy, win);
  XFlush(dpy);

  int announced = 0;
  struct pollfd pfd = {.fd = ConnectionNumber(dpy), .events = POLLIN, .revents = 0};
  while (!stop_requested) {
    while (!stop_requested && XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == Expose && !announced) {
        announced = 1;
        fprintf(stderr, "ready 0x%lx\n", (unsigned long)win);
        fflush(stderr);
      } else if (event.type == ButtonPress) {
        printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x, event.xbutton.y);
        fflush(stdout);
      }
    }
    if (stop_requested) break;
    // A timeout keeps the loop checking the stop flag even if a signal lands between the checks.
    int ready = poll(&pfd, 1, 200);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR))) break;
  }
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return 0;
}
