// WebKit's tracking of what changed in a frame, so that a frame redraws and recomposites that part only.
#pragma once

#include <webkit2/webkit2.h>

namespace critterpal::shell {

// The WebKit feature that switches it on (left off by default in the WebKit versions that have it).
inline constexpr const char* kDamageTrackingFeature = "UseDamagingInformationForCompositing";

// Switches it on in `settings`; false when this WebKit has no such feature.
bool enable_damage_tracking(WebKitSettings* settings);

}  // namespace critterpal::shell
