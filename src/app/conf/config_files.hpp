// First-start creation of settings.json and pets.json, written through a writer the caller gives: the program
// passes one that writes through the store object the pages share, so they see the new file at once.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/conf/folders.hpp"
#include "base/beneath.hpp"

namespace critterpal::app {

// Sets the entry `key` of the store file `file` to `value` and saves it; the error says what failed.
using WriteStoreEntry =
    std::function<std::expected<void, std::string>(const base::BeneathPath& file, std::string_view key, nlohmann::json value)>;

// Creates settings.json or pets.json with its default when missing (after a possible legacy copy); any other
// name, or an entry that exists (even broken), is left alone. Failures go to standard error.
void ensure_config_file(const WriteStoreEntry& write, std::string_view name, const base::EnvLookup& env = base::process_env());

}  // namespace critterpal::app
