// The texts from which first start makes settings.json and pets.json.
#pragma once

#include <string_view>

#include "shared/default_settings_text.hpp"

namespace critterpal::app {

// The settings keys with their defaults (configuration/settings-defaults.json); parsed before storing, so
// this order and indentation never reach the file.
inline constexpr std::string_view DEFAULT_SETTINGS_TEXT = generated::kDefaultSettingsJson;

inline constexpr std::string_view DEFAULT_PETS_TEXT = "[]\n";

}  // namespace critterpal::app
