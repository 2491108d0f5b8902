// What the program's window logic asks of the shell; the shell's GTK side implements it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/config/window_config.hpp"

namespace critterpal::shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Each runs its window work in one main-thread task and calls `done` from there.
  // Prepares "main" again and focuses it, or builds it from `options` and prepares it.
  using ReopenDone = std::function<void(std::expected<bool /*rebuilt*/, std::string>)>;
  virtual void reopen_main_window(shell::WindowConfig options, ReopenDone done) = 0;
  // Focuses the window labelled like `options`, or builds it (with the default icon).
  using OpenDone = std::function<void(std::expected<bool /*created*/, std::string>)>;
  virtual void open_or_focus(shell::WindowConfig options, OpenDone done) = 0;
};

}  // namespace critterpal::shell

namespace critterpal::app {
using shell::WindowHost;
}  // namespace critterpal::app
