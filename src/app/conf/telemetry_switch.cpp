#include "app/conf/telemetry_switch.hpp"

#include "app/conf/settings_file.hpp"

namespace critterpal::app {

bool telemetry_allowed_in(std::string_view text) {
  const auto parsed = parse_settings_text(text);
  if (!parsed || !parsed->is_object()) return true;
  const auto& doc = *parsed;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return true;
  auto allow = app->find("allowTelemetry");
  return !(allow != app->end() && allow->is_boolean() && !allow->get<bool>());
}

bool telemetry_allowed(const std::filesystem::path& config_dir) {
  auto bytes = read_settings_file(config_dir / "settings.json");
  if (!bytes || !*bytes) return true;
  return telemetry_allowed_in(**bytes);
}

}  // namespace critterpal::app
