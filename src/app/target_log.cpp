#include "app/target_log.hpp"

#include <spdlog/spdlog.h>

#include <string>

namespace critterpal::app {

void log_with_target(spdlog::level::level_enum level, std::string_view target, std::string_view text) {
  auto logger = spdlog::get(std::string(target));
  if (!logger) logger = spdlog::default_logger();
  if (logger) logger->log(level, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace critterpal::app
