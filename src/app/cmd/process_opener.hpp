// The desktop's opener as a child process: one argument vector, no shell, watched on a thread of its own for at most
// kOpenerSettleTime; an opener still running then has opened what it was given (some run the browser in the
// foreground until it closes) and is reaped in the background.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/host/desktop_host.hpp"

namespace critterpal::app {

inline constexpr std::chrono::milliseconds kOpenerSettleTime{2000};

// Hands a child still running to whoever collects it once it ends.
using ChildReaper = std::function<void(int pid)>;

class ProcessOpener final : public SystemOpener {
 public:
  // `program` is looked up on PATH when it has no slash; it starts with `environment` (the one this process
  // was started with, before software rendering changed it), or without one with this process's own. `reaper`
  // collects an opener still running after kOpenerSettleTime; without one the opener is waited for to its end.
  explicit ProcessOpener(std::string program = "xdg-open",
                         std::optional<std::vector<std::string>> environment = std::nullopt, ChildReaper reaper = {})
      : program_(std::move(program)), environment_(std::move(environment)), reaper_(std::move(reaper)) {}
  void open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) override;

 private:
  std::string program_;
  std::optional<std::vector<std::string>> environment_;
  ChildReaper reaper_;
};

// Runs `program text` with standard streams on the null device and watches it for `settle`: an end within it
// decides (the error names the program and its exit status or signal), a program still running then counts as
// opened and goes to `reaper` (without one it is waited for to the end). The error says too why it could not be
// started. `environment` holds NAME=value entries; without it the program gets this process's environment.
std::expected<void, std::string> run_opener(const std::string& program, const std::string& text,
                                            const std::optional<std::vector<std::string>>& environment = std::nullopt,
                                            const ChildReaper& reaper = {},
                                            std::chrono::milliseconds settle = kOpenerSettleTime);

}  // namespace critterpal::app
