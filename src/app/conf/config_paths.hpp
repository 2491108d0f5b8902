// Paths of the configuration folder and its entries, recomputed from the environment at every call.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/conf/folders.hpp"

namespace critterpal::app {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config (see resolve_folders).
std::filesystem::path config_base_dir(const base::EnvLookup& env = base::process_env());
// config_base_dir()/CritterPal; not created here.
std::filesystem::path config_dir(const base::EnvLookup& env = base::process_env());
// config_base_dir()/VelbrinPet; only ever read.
std::filesystem::path legacy_config_dir(const base::EnvLookup& env = base::process_env());

// "zh", "ja" or "en", from the start of $LANG (ASCII case ignored).
std::string system_language(const base::EnvLookup& env = base::process_env());

// The entry's path in the configuration folder as text, every "\" turned into "/". When the entry is missing
// and the legacy folder has it, copies it over first (with the language fix-up for settings.json); failures
// go to standard error and the path is returned all the same.
std::string config_file_path(std::string_view name, const base::EnvLookup& env = base::process_env());

// config_file_path for a name a page sent: absolute names and ".." components (after "\" becomes "/") are
// refused with an error text; "" gives the folder itself, ending in "/".
std::expected<std::string, std::string> combine_config_path(std::string_view name,
                                                            const base::EnvLookup& env = base::process_env());

}  // namespace critterpal::app
