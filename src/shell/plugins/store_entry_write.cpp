/*
 * Puts one entry into a store obtained from the registry and saves it on the calling thread before
 * returning.
 */
#include "shell/plugins/store_entry_write.hpp"

namespace critterpal::shell {

std::expected<void, std::string> write_store_entry(StoreRegistry& stores, const base::BeneathPath& file,
                                                   std::string_view key, nlohmann::json value) {
  const std::string shown = file.rest.string();
  auto store = stores.open(file);
  if (!store) return std::unexpected("Error opening store " + shown + ": " + store.error());
  (*store)->set(std::string(key), std::move(value));
  // A failed save comes back as an error, but nothing here undoes the set before it.
  if (auto saved = (*store)->save(); !saved) return std::unexpected("Error saving store " + shown + ": " + saved.error());
  return {};
}

}  // namespace critterpal::shell
