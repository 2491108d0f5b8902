// The desktop's opener as a child process: one argument vector, no shell, waited for on a thread of its own.
#pragma once

#include <string>

#include "shell/host/desktop_host.hpp"

namespace critterpal::app {

class ProcessOpener final : public SystemOpener {
 public:
  // `program` is looked up on PATH when it has no slash.
  explicit ProcessOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  void open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) override;

 private:
  std::string program_;
};

// Runs `program text` with standard streams on the null device and waits for it; the error names the
// program and its exit status or signal, or why it could not be started.
std::expected<void, std::string> run_opener(const std::string& program, const std::string& text);

}  // namespace critterpal::app
