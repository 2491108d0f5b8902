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

void ensure_config_file(shell::StoreRegistry& stores, std::string_view name, const base::EnvLookup& env) {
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
  auto store = stores.open(base::BeneathPath{config_dir(env), fs::path(name)});
  if (!store) {
    std::fprintf(stderr, "Error opening store %s: %s\n", shown.c_str(), store.error().c_str());
    return;
  }
  (*store)->set("app", std::move(value));
  if (auto saved = (*store)->save(); !saved)
    std::fprintf(stderr, "Error saving store %s: %s\n", shown.c_str(), saved.error().c_str());
  log_with_target(spdlog::level::info, kConfLogTarget, "Create default config file: " + shown);
}

}  // namespace critterpal::app
