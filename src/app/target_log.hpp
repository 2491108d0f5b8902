// Log records that name their module ("critterpal::app::conf") instead of the logger.
#pragma once

#include <string_view>

#include <spdlog/common.h>

namespace critterpal::app {

// Writes one record to every sink of the default logger as it is now, with `target` as the record's name;
// the logger's level and flush level apply.
void log_with_target(spdlog::level::level_enum level, std::string_view target, std::string_view text);

}  // namespace critterpal::app
