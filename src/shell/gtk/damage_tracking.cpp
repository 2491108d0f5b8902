#include "shell/gtk/damage_tracking.hpp"

#include <string_view>

namespace critterpal::shell {

bool enable_damage_tracking(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (id != nullptr && std::string_view(id) == kDamageTrackingFeature) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
    }
  }
  webkit_feature_list_unref(all);
  return found;
}

}  // namespace critterpal::shell
