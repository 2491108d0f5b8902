#include "app/conf/telemetry_switch.hpp"

#include "app/conf/settings_file.hpp"

namespace critterpal::app {

namespace {

bool telemetry_allowed_by(const nlohmann::json& doc) {
  if (!doc.is_object()) return true;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return true;
  auto allow = app->find("allowTelemetry");
  return !(allow != app->end() && allow->is_boolean() && !allow->get<bool>());
}

}  // namespace

bool telemetry_allowed_in(std::string_view text) {
  const auto parsed = parse_settings_text(text);
  return !parsed || telemetry_allowed_by(*parsed);
}

bool telemetry_allowed(const std::filesystem::path& config_dir) {
  const auto doc = read_settings_document(config_dir / "settings.json");
  return !doc || !*doc || telemetry_allowed_by(**doc);
}

}  // namespace critterpal::app
