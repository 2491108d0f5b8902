// Log records that name their module ("critterpal::app::conf") instead of the program.
#pragma once

#include <array>
#include <string_view>

#include <spdlog/common.h>

namespace critterpal::app {

inline constexpr const char* kProgramLogTarget = "critterpal";
inline constexpr const char* kConfLogTarget = "critterpal::app::conf";
inline constexpr const char* kCmdLogTarget = "critterpal::app::cmd";
inline constexpr const char* kTrayLogTarget = "critterpal::app::tray";
inline constexpr const char* kUtilsLogTarget = "critterpal::app::utils";
// Every target has its logger from the logging set-up on; the first is the default logger.
inline constexpr std::array<const char*, 5> kLogTargets = {kProgramLogTarget, kConfLogTarget, kCmdLogTarget,
                                                          kTrayLogTarget, kUtilsLogTarget};

// Writes one record through the logger of `target` (the default logger for a target not in kLogTargets).
void log_with_target(spdlog::level::level_enum level, std::string_view target, std::string_view text);

}  // namespace critterpal::app
