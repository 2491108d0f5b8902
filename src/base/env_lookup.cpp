/*
 * Wraps std::getenv in a replaceable function and filters its answers, so a path comes out only
 * for a value that begins with a slash.
 */
#include "base/env_lookup.hpp"

#include <cstdlib>

namespace critterpal::base {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace critterpal::base
