// The text of a store file, shared by the stores and by the program's own rewrites of settings.json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace critterpal::base {

// Two-space indentation, keys in byte order, no trailing newline; text that is not UTF-8 is repaired.
std::string store_file_text(const nlohmann::json& object);

}  // namespace critterpal::base
