/*
 * Maps the folder names sent by pages to enum values and those values to paths of the current
 * user. A name is parsed first, then looked up in a filled set of folders; several names share one
 * folder. The set is built from paths the caller already has, plus two environment values with
 * fixed fallbacks.
 */
#include "shell/plugins/base_directories.hpp"

#include <array>
#include <utility>

namespace critterpal::shell {
namespace fs = std::filesystem;

namespace {

// Keep the size equal to the number of rows: with too few rows the rest would be zero-filled, and
// an empty name would then parse as AppData.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 11> kNames{{
    {"AppData", BaseDirectory::AppData},
    {"AppConfig", BaseDirectory::AppConfig},
    {"AppLocalData", BaseDirectory::AppLocalData},
    {"AppCache", BaseDirectory::AppCache},
    {"AppLog", BaseDirectory::AppLog},
    {"Config", BaseDirectory::Config},
    {"Data", BaseDirectory::Data},
    {"LocalData", BaseDirectory::LocalData},
    {"Cache", BaseDirectory::Cache},
    {"Home", BaseDirectory::Home},
    {"Temp", BaseDirectory::Temp},
}};

}  // namespace

std::expected<BaseDirectory, std::string> parse_base_directory(std::string_view name) {
  for (const auto& [text, value] : kNames)
    if (text == name) return value;
  return std::unexpected("unknown base directory: " + std::string(name));
}

// Returns a reference into dirs, so dirs must outlive its use.
const fs::path& directory_path(const BaseDirectories& dirs, BaseDirectory which) {
  switch (which) {
    // The application's own folders are one folder here, named after the identifier.
    case BaseDirectory::AppData:
    case BaseDirectory::AppConfig:
    case BaseDirectory::AppLocalData: return dirs.app_data_dir;
    case BaseDirectory::AppCache: return dirs.app_cache_dir;
    case BaseDirectory::AppLog: return dirs.config_dir;  // the log file lives in the configuration folder
    case BaseDirectory::Config: return dirs.config_base;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return dirs.data_base;
    case BaseDirectory::Cache: return dirs.cache_base;
    case BaseDirectory::Home: return dirs.home;
    case BaseDirectory::Temp: return dirs.temp;
  }
  // Reached only by a value outside the enumerators. With no default label above, a compiler can
  // still warn about an enumerator that has no case.
  return dirs.app_data_dir;
}

BaseDirectories make_base_directories(const fs::path& home, const fs::path& config_base, const fs::path& config_dir,
                                      const fs::path& app_data_dir, const base::EnvLookup& env) {
  BaseDirectories d;
  d.home = home;
  d.config_base = config_base;
  d.config_dir = config_dir;
  d.app_data_dir = app_data_dir;
  // The path must not end in a slash, since parent_path and filename split at the last one:
  // /home/u/.local/share/app gives /home/u/.local/share here and app below.
  d.data_base = app_data_dir.parent_path();
  d.cache_base = base::absolute_env(env, "XDG_CACHE_HOME").value_or(home / ".cache");
  // Needs cache_base from the line above; for the same example and no override this is
  // /home/u/.cache/app.
  d.app_cache_dir = d.cache_base / app_data_dir.filename();
  d.temp = base::absolute_env(env, "TMPDIR").value_or("/tmp");
  return d;
}

}  // namespace critterpal::shell
