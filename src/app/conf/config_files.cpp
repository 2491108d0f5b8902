#include "app/conf/config_files.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/conf/config_paths.hpp"
#include "app/conf/default_settings.hpp"
#include "app/target_log.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;

void ensure_config_file(const WriteStoreEntry& write, std::string_view name, const base::EnvLookup& env) {
  fs::path path = config_file_path(name, env);
  std::error_code ec;
  // Whatever has the name (a dangling link or a FIFO too) is left alone.
  if (fs::exists(fs::symlink_status(path, ec))) return;
  std::string_view default_text;
  if (name == "pets.json") default_text = DEFAULT_PETS_TEXT;
  else if (name == "settings.json") default_text = DEFAULT_SETTINGS_TEXT;
  else return;
  nlohmann::json value = nlohmann::json::parse(default_text, nullptr, false);
  if (value.is_discarded()) return;
  std::string shown(name);
  if (auto written = write(base::BeneathPath{config_dir(env), fs::path(name)}, "app", std::move(value)); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return;  // the log names only files that were written
  }
  log_with_target(spdlog::level::info, kConfLogTarget, "Create default config file: " + shown);
}

}  // namespace critterpal::app
