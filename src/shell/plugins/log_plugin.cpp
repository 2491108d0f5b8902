/*
 * Turns a page's log command into one record in the host's logger. The arguments are checked in
 * the order message, level, location, and the first bad one is answered with an error and nothing
 * is logged. A handled command gets exactly one reply.
 */
#include "shell/plugins/log_plugin.hpp"

#include <spdlog/spdlog.h>

#include "shell/plugins/plugin_args.hpp"

namespace critterpal::shell {
using nlohmann::json;

// Accepts an integer or an exact lowercase name, so 4 and "warn" both give warn, while 4.0, "WARN"
// and 6 give nothing.
std::optional<spdlog::level::level_enum> page_log_level(const json& level) {
  using spdlog::level::level_enum;
  if (level.is_number_integer()) {
    switch (level.get<long long>()) {
      case 1: return level_enum::trace;
      case 2: return level_enum::debug;
      case 3: return level_enum::info;
      case 4: return level_enum::warn;
      case 5: return level_enum::err;
      default: return std::nullopt;
    }
  }
  if (level.is_string()) {
    const auto& s = level.get_ref<const std::string&>();
    if (s == "trace") return level_enum::trace;
    if (s == "debug") return level_enum::debug;
    if (s == "info") return level_enum::info;
    if (s == "warn") return level_enum::warn;
    if (s == "error") return level_enum::err;
  }
  return std::nullopt;
}

LogPlugin::LogPlugin(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

bool LogPlugin::handle(std::string_view command, const json& args, const CommandCaller&, ReplyFn reply) {
  // False leaves the command unhandled and the reply unused.
  if (command != "log") return false;
  auto message = string_arg(args, "message");
  if (!message) {
    reply(std::unexpected(message.error()));
    return true;
  }
  // A missing level becomes JSON null, which page_log_level rejects, so the level is required.
  auto level = page_log_level(args.is_object() && args.contains("level") ? args["level"] : json());
  if (!level) {
    reply(std::unexpected("invalid argument 'level': expected 1 to 5 or a level name"));
    return true;
  }
  auto location = optional_string_option(args, "location");
  if (!location) {
    reply(std::unexpected(location.error()));
    return true;
  }
  auto logger = logger_ ? logger_ : spdlog::default_logger();
  // The message is passed as an argument and not as the format, so braces in a page's text are
  // logged literally.
  if (*location && !(*location)->empty()) logger->log(*level, "[{}] {}", **location, *message);
  else logger->log(*level, "{}", *message);
  reply(json(nullptr));
  return true;
}

}  // namespace critterpal::shell
