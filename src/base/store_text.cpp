/*
 * Serializes JSON without throwing on invalid UTF-8, which becomes U+FFFD.
 */
#include "base/store_text.hpp"

namespace critterpal::base {

std::string store_file_text(const nlohmann::json& object) {
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace critterpal::base
