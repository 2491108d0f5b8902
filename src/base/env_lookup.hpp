// Reading environment variables through a function, so folder rules are tested without touching the process.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace critterpal::base {

// Reads one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The lookup over this process's own environment.
EnvLookup process_env();

// The variable's value as a path when it is set and absolute; relative or empty values are ignored.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const char* name);

}  // namespace critterpal::base
