// The desktop's opener as a child process: one argument vector, no shell, waited for on a thread of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/host/desktop_host.hpp"

namespace critterpal::app {

class ProcessOpener final : public SystemOpener {
 public:
  // `program` is looked up on PATH when it has no slash; it starts with `environment` (the one this process
  // was started with, before software rendering changed it), or without one with this process's own.
  explicit ProcessOpener(std::string program = "xdg-open",
                         std::optional<std::vector<std::string>> environment = std::nullopt)
      : program_(std::move(program)), environment_(std::move(environment)) {}
  void open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) override;

 private:
  std::string program_;
  std::optional<std::vector<std::string>> environment_;
};

// Runs `program text` with standard streams on the null device and waits for it; the error names the
// program and its exit status or signal, or why it could not be started. `environment` holds NAME=value
// entries; without it the program gets this process's environment.
std::expected<void, std::string> run_opener(const std::string& program, const std::string& text,
                                            const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace critterpal::app
