// Start at login ("plugin:autostart|is_enabled", "enable", "disable") through an XDG autostart entry.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/plugin.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

struct AutostartSettings {
  std::filesystem::path entry_file;  // autostart_entry_path(config_base, "CritterPal")
  std::string name;                  // "CritterPal"
  std::vector<std::string> args;     // {"--minimized"}
};

// No arguments. is_enabled -> bool; enable, disable -> null. enable writes the entry atomically (creating the
// autostart folder); disable removes it and succeeds when it is already gone.
class AutostartPlugin final : public Plugin {
 public:
  // Takes the program path from /proc/self/exe now, so a later rename of the binary does not change it.
  AutostartPlugin(AutostartSettings settings, base::WorkerPool& pool);
  AutostartPlugin(AutostartSettings settings, std::expected<std::filesystem::path, std::string> program,
                  base::WorkerPool& pool);

  std::string_view name() const override { return "autostart"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  struct Config {
    AutostartSettings settings;
    std::expected<std::filesystem::path, std::string> program;
  };
  std::shared_ptr<const Config> config_;
  base::WorkerPool& pool_;
};

}  // namespace critterpal::shell
