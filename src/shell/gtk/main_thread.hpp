// Runs work on the GTK main thread; the only way other threads reach windows and web views.
#pragma once

#include <functional>

namespace critterpal::shell {

void post_to_main(std::function<void()> task);

// Records the calling thread as the GTK main thread; called once when GTK starts.
void mark_main_thread();
// GTK and web views are touched on the main thread only: anything else is a fault, logged
// (and ended with a crash record in test builds).
void expect_main_thread(const char* what);

}  // namespace critterpal::shell
