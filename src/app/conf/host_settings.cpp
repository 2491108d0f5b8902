/*
 * Picks the host's settings out of the "app" object of settings.json. load_settings reads the file
 * and host_settings_from_text takes its text, and both end in settings_from_document, which starts
 * from the fallbacks and replaces them field by field. The path comes from config_file_path, so
 * loading may first copy a legacy file.
 */
#include "app/conf/host_settings.hpp"

#include <nlohmann/json.hpp>

#include "app/conf/config_paths.hpp"
#include "app/conf/settings_file.hpp"
#include "app/target_log.hpp"

namespace critterpal::app {

namespace {

HostSettings fallback(const base::EnvLookup& env) {
  // The values go by position, so they must follow the order of the fields in HostSettings.
  return HostSettings{"dark", system_language(env), false, true};
}

HostSettings settings_from_document(const nlohmann::json& doc, const base::EnvLookup& env) {
  HostSettings s = fallback(env);
  const nlohmann::json* app = nullptr;
  if (doc.is_object()) {
    auto it = doc.find("app");
    if (it != doc.end() && it->is_object()) app = &*it;
  }
  // One field of the wrong type does not spoil the others: {"app":{"theme":5,"language":"ja"}}
  // gives "dark" and "ja".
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

void log_broken(const std::string& why) {
  log_with_target(spdlog::level::err, kConfLogTarget, "settings.json parse failed, using defaults: " + why);
}

}  // namespace

HostSettings host_settings_from_text(std::string_view text, const base::EnvLookup& env) {
  auto parsed = parse_settings_text(text);
  if (!parsed) log_broken(parsed.error());
  // Broken text is replaced by an empty object, which has no "app" and so gives the plain
  // fallbacks.
  return settings_from_document(parsed ? *parsed : nlohmann::json::object(), env);
}

HostSettings load_settings(const base::EnvLookup& env) {
  // A regular file of a bounded size, opened without blocking and not through a link; anything else
  // (a FIFO, a device, a huge file) counts as unreadable.
  auto doc = read_settings_document(config_file_path("settings.json", env));
  if (doc && *doc) return settings_from_document(**doc, env);
  // The file could be read but its content was no good, which is logged as a parse failure and not
  // as a read error.
  if (!doc && !doc.error().unreadable) {
    log_broken(doc.error().message);
    return fallback(env);
  }
  // An absent file arrives as a result without a document and without an error, so its message is
  // supplied here.
  log_with_target(spdlog::level::err, kConfLogTarget,
                  "Error reading settings.json: " + (doc ? std::string("No such file or directory") : doc.error().message));
  return fallback(env);
}

}  // namespace critterpal::app
