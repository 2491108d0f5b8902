// The pages' log records ("plugin:log|log") into the host's logger.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <spdlog/logger.h>

#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

// log {level, message, location?} -> null. level: 1 trace, 2 debug, 3 info, 4 warn, 5 error, or those names.
// The message is logged as sent, behind the location in brackets when one is given.
class LogPlugin final : public Plugin {
 public:
  // Without a logger, each record goes to the default logger as it is at that moment.
  explicit LogPlugin(std::shared_ptr<spdlog::logger> logger = nullptr);

  std::string_view name() const override { return "log"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

// The spdlog level of a level argument as the pages send it.
std::optional<spdlog::level::level_enum> page_log_level(const nlohmann::json& level);

}  // namespace critterpal::shell
