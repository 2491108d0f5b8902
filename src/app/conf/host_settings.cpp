#include "app/conf/host_settings.hpp"


#include <nlohmann/json.hpp>

#include "app/conf/config_paths.hpp"
#include "app/conf/settings_file.hpp"
#include "app/target_log.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::app {

namespace {

HostSettings fallback(const base::EnvLookup& env) {
  return HostSettings{"dark", system_language(env), false, true};
}

}  // namespace

HostSettings host_settings_from_text(std::string_view text, const base::EnvLookup& env) {
  auto parsed = parse_settings_text(text);
  if (!parsed)
    log_with_target(spdlog::level::err, "critterpal::app::conf",
                    "settings.json parse failed, using defaults: " + parsed.error());
  const nlohmann::json doc = parsed ? std::move(*parsed) : nlohmann::json::object();
  HostSettings s = fallback(env);
  const nlohmann::json* app = nullptr;
  if (doc.is_object()) {
    auto it = doc.find("app");
    if (it != doc.end() && it->is_object()) app = &*it;
  }
  if (app == nullptr) return s;
  if (auto it = app->find("theme"); it != app->end() && it->is_string()) s.theme = it->get<std::string>();
  if (auto it = app->find("language"); it != app->end() && it->is_string()) {
    const auto& lang = it->get_ref<const std::string&>();
    if (!lang.empty() && lang != "auto") s.language = lang;
  }
  if (auto it = app->find("allowPetAboveTaskbar"); it != app->end() && it->is_boolean())
    s.allow_pet_above_taskbar = it->get<bool>();
  if (auto it = app->find("allowPetInteraction"); it != app->end() && it->is_boolean())
    s.allow_pet_interaction = it->get<bool>();
  return s;
}

HostSettings load_settings(const base::EnvLookup& env) {
  const std::string path = config_file_path("settings.json", env);
  // A regular file of a bounded size, opened without blocking and not through a link; anything else
  // (a FIFO, a device, a huge file) counts as unreadable.
  auto bytes = read_settings_file(path);
  if (!bytes || !*bytes) {
    log_with_target(spdlog::level::err, "critterpal::app::conf",
                    "Error reading settings.json: " + (bytes ? std::string("No such file or directory") : bytes.error()));
    return fallback(env);
  }
  const std::string& text = **bytes;
  if (!base::is_valid_utf8(text)) {
    log_with_target(spdlog::level::err, "critterpal::app::conf",
                    "Error reading settings.json: stream did not contain valid UTF-8");
    return fallback(env);
  }
  return host_settings_from_text(text, env);
}

}  // namespace critterpal::app
