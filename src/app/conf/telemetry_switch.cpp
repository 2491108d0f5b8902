#include "app/conf/telemetry_switch.hpp"

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"

namespace critterpal::app {

bool telemetry_allowed_in(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return true;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return true;
  auto allow = app->find("allowTelemetry");
  return !(allow != app->end() && allow->is_boolean() && !allow->get<bool>());
}

bool telemetry_allowed(const std::filesystem::path& config_dir) {
  auto bytes = base::read_file_if_present(config_dir / "settings.json");
  if (!bytes || !*bytes) return true;
  return telemetry_allowed_in(**bytes);
}

}  // namespace critterpal::app
