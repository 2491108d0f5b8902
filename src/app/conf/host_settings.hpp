// The few settings the host itself reads from settings.json.
#pragma once

#include <string>

#include "app/conf/folders.hpp"

namespace critterpal::app {

struct HostSettings {
  std::string theme;      // as stored; "dark" when missing or not a text
  std::string language;   // as stored; the system language when missing, not a text, empty or "auto"
  bool allow_pet_above_taskbar = false;
  bool allow_pet_interaction = true;
};

// Reads settings.json afresh on every call; never fails (errors are logged and give the fallbacks).
HostSettings load_settings(const base::EnvLookup& env = base::process_env());
// The same rules applied to a file's text, for callers that already read it.
HostSettings host_settings_from_text(std::string_view text, const base::EnvLookup& env = base::process_env());

}  // namespace critterpal::app
