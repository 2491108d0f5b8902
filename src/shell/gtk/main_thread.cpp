#include "shell/gtk/main_thread.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace critterpal::shell {

void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // An idle source is dispatched by the loop only; the default priority keeps it ahead of redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void watch_readable_on_main(int fd, std::function<void()> on_readable) {
  auto* boxed = new std::function<void()>(std::move(on_readable));
  // Below redraws and input: a descriptor that stays readable (a writer that never stops) cannot starve them.
  g_unix_fd_add_full(
      G_PRIORITY_LOW, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void reap_child_in_background(int pid) {
  g_child_watch_add_full(G_PRIORITY_LOW, pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr,
                         nullptr);
}

namespace {
std::atomic<std::thread::id> g_main_thread{};
}

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

void expect_main_thread(const char* what) {
  const std::thread::id main = g_main_thread.load();
  if (main == std::thread::id{} || main == std::this_thread::get_id()) return;
  spdlog::critical("{} ran off the main thread", what);
#ifdef CRITTERPAL_AUTOMATION
  std::abort();
#endif
}

}  // namespace critterpal::shell
