// One entry of a store file written and saved through the store object the pages share, so they see it at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/beneath.hpp"
#include "shell/plugins/key_value_store.hpp"

namespace critterpal::shell {

// Opens (or finds) the store of `file`, sets `key` to `value` and saves; the error names the step that failed.
std::expected<void, std::string> write_store_entry(StoreRegistry& stores, const base::BeneathPath& file,
                                                   std::string_view key, nlohmann::json value);

}  // namespace critterpal::shell
