// Counts the frames a window presents as the X server sees them, for a program no driver can ask:
//   bench_damage_frames WINDOW-ID|root [STILL-MS]
// `root`: the root window, which a compositor paints every frame of every window onto (windows it redirects put
// nothing there themselves), so on a display of one program its damage counts the frames that reach the screen.
// Prints "ready" once it watches the window, then "frames N" for every line it reads on standard input. A frame is
// a burst of damage: rectangles the server stamped less than 4 ms apart are one frame (a web view puts one frame up
// in several pieces). Every rectangle is reported with the server's time stamp, so a counter the machine holds back
// still tells frames apart.
// A line "box X Y W H" (window coordinates) counts from then on only rectangles that overlap that box; a line
// "stills" prints "stills N LONGEST": the stretches longer than STILL-MS milliseconds between two frames so far, and
// the longest stretch, by the server's time stamps.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  char* end = nullptr;
  const bool root = (argc == 2 || argc == 3) && std::strcmp(argv[1], "root") == 0;
  unsigned long id = (argc == 2 || argc == 3) && !root ? std::strtoul(argv[1], &end, 0) : 0;
  const unsigned long long still_over = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
  if (!root && (id == 0 || end == nullptr || *end != '\0')) {
    std::fprintf(stderr, "usage: bench_damage_frames WINDOW-ID|root [STILL-MS]\n");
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
  bool boxed = false;
  int box_x = 0, box_y = 0, box_w = 0, box_h = 0;
  Time frame_at = 0;  // the first rectangle of the last frame
  unsigned long long stills = 0, longest = 0;
  std::string line;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      const XRectangle& a = notify.area;
      if (boxed && (a.x + a.width <= box_x || a.x >= box_x + box_w || a.y + a.height <= box_y || a.y >= box_y + box_h))
        continue;
      if (frames == 0 || notify.timestamp >= last + 4) {
        if (frames > 0) {
          const unsigned long long gap = notify.timestamp - frame_at;
          longest = std::max(longest, gap);
          if (still_over > 0 && gap > still_over) ++stills;
        }
        ++frames;
        frame_at = notify.timestamp;
      }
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
        if (buffer[i] != '\n') {
          line.push_back(buffer[i]);
          continue;
        }
        if (std::sscanf(line.c_str(), "box %d %d %d %d", &box_x, &box_y, &box_w, &box_h) == 4) {
          boxed = true;
        } else if (line == "stills") {
          std::printf("stills %llu %llu\n", stills, longest);
        } else {
          std::printf("frames %lu\n", frames);
        }
        line.clear();
      }
      std::fflush(stdout);
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
