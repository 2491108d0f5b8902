// The named folders that page commands may use as a base for a relative path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/env_lookup.hpp"

namespace critterpal::shell {

// The folders of the current user, resolved once by the host.
struct BaseDirectories {
  std::filesystem::path home;
  std::filesystem::path config_base;   // $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path config_dir;    // config_base/CritterPal
  std::filesystem::path data_base;     // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path app_data_dir;  // data_base/com.critterpal.desktop
  std::filesystem::path cache_base;    // $XDG_CACHE_HOME or ~/.cache
  std::filesystem::path app_cache_dir; // cache_base/com.critterpal.desktop
  std::filesystem::path temp;          // $TMPDIR or /tmp
};

// The base folder names the pages send ("AppData", "Config", "Home", ...).
enum class BaseDirectory { AppData, AppConfig, AppLocalData, AppCache, AppLog, Config, Data, LocalData, Cache, Home, Temp };

// The enum value for a name as the pages send it (exact spelling), else an error text.
std::expected<BaseDirectory, std::string> parse_base_directory(std::string_view name);

const std::filesystem::path& directory_path(const BaseDirectories& dirs, BaseDirectory which);

// Fills the folders that derive from the environment (cache, temp) around the ones the host already resolved.
BaseDirectories make_base_directories(const std::filesystem::path& home, const std::filesystem::path& config_base,
                                      const std::filesystem::path& config_dir,
                                      const std::filesystem::path& app_data_dir, const base::EnvLookup& env);

}  // namespace critterpal::shell
