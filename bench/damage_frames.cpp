// Counts the frames a window presents as the X server sees them, for a program no driver can ask:
//   bench_damage_frames WINDOW-ID|root
// `root`: the root window, which a compositor paints every frame of every window onto (windows it redirects put
// nothing there themselves), so on a display of one program its damage counts the frames that reach the screen.
// Prints "ready" once it watches the window, then "frames N" for every line it reads on standard input. A frame is
// a burst of damage: rectangles the server stamped less than 4 ms apart are one frame (a web view puts one frame up
// in several pieces). Every rectangle is reported with the server's time stamp, so a counter the machine holds back
// still tells frames apart.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  char* end = nullptr;
  const bool root = argc == 2 && std::strcmp(argv[1], "root") == 0;
  unsigned long id = argc == 2 && !root ? std::strtoul(argv[1], &end, 0) : 0;
  if (!root && (id == 0 || end == nullptr || *end != '\0')) {
    std::fprintf(stderr, "usage: bench_damage_frames WINDOW-ID|root\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "bench_damage_frames: cannot open the X display\n");
    return 1;
  }
  if (root) id = DefaultRootWindow(dpy);
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(dpy, &event_base, &error_base)) {
    std::fprintf(stderr, "bench_damage_frames: the X server has no DAMAGE extension\n");
    return 1;
  }
  XDamageCreate(dpy, static_cast<Window>(id), XDamageReportRawRectangles);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);

  unsigned long frames = 0;
  Time last = 0;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (frames == 0 || notify.timestamp >= last + 4) ++frames;
      last = notify.timestamp;
    }
    XFlush(dpy);
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') std::printf("frames %lu\n", frames);
      }
      std::fflush(stdout);
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
