// Runs work on the GTK main thread; the only way other threads reach windows and web views.
#pragma once

#include <functional>

namespace critterpal::shell {

// Queues `task` for a later turn of the main loop, from any thread, the main thread too: it never runs
// inside the caller, so a task may free what the caller is still using (a window in its destroy signal).
void post_to_main(std::function<void()> task);

// Lets the main loop collect child `pid` whenever it ends, so a program started and left running (a browser an
// opener started in the foreground) holds no thread and leaves no zombie.
void reap_child_in_background(int pid);

// Calls `on_readable` on the main loop each time `fd` has something to read, for as long as the loop runs.
void watch_readable_on_main(int fd, std::function<void()> on_readable);

// Records the calling thread as the GTK main thread; called once when GTK starts.
void mark_main_thread();
// GTK and web views are touched on the main thread only: anything else is a fault, logged
// (and ended with a crash record in test builds).
void expect_main_thread(const char* what);

}  // namespace critterpal::shell
