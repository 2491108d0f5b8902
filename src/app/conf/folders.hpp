// Where the program keeps its files for the current user.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/env_lookup.hpp"

namespace critterpal::app {

using EnvLookup = base::EnvLookup;
using base::process_env;

struct Folders {
  std::filesystem::path home;
  std::filesystem::path config_base;  // $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path config_dir;   // config_base/CritterPal
  std::filesystem::path legacy_dir;   // config_base/VelbrinPet
  std::filesystem::path app_data_dir; // $XDG_DATA_HOME (or ~/.local/share)/com.critterpal.desktop
};

inline constexpr const char* kProductFolder = "CritterPal";
inline constexpr const char* kLegacyFolder = "VelbrinPet";
inline constexpr const char* kIdentifier = "com.critterpal.desktop";

// The user's home: $HOME when absolute, else the password database, else a private folder
// (mode 0700, owned by us) in the temporary directory, or when that one is unsafe a fresh mkdtemp folder
// made once per process; never a shared fixed path.
std::expected<std::filesystem::path, std::string> resolve_home(const base::EnvLookup& env);

std::expected<Folders, std::string> resolve_folders(const base::EnvLookup& env = base::process_env());

}  // namespace critterpal::app
