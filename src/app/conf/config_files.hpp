// First-start creation of settings.json and pets.json, through the store object the pages share.
#pragma once

#include <string_view>

#include "app/conf/folders.hpp"
#include "shell/plugins/key_value_store.hpp"

namespace critterpal::app {

// Creates settings.json or pets.json with its default when missing (after a possible legacy copy); any other
// name, or an entry that exists (even broken), is left alone. Failures go to standard error.
void ensure_config_file(shell::StoreRegistry& stores, std::string_view name, const base::EnvLookup& env = base::process_env());

}  // namespace critterpal::app
