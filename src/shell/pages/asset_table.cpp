/*
 * Serves the embedded files and policy hashes from the static table; a key goes through the
 * perfect-hash index, and only read_asset decompresses.
 */
#include "shell/pages/asset_table.hpp"

#include "shell/pages/brotli_decode.hpp"

namespace critterpal::shell {

std::optional<Bytes> AssetTable::read_asset(std::string_view key) const {
  const AssetEntry* entry = find_entry(key);
  if (entry == nullptr) return std::nullopt;
  return decode_brotli_stream(entry->stored, entry->decoded_size);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(index_.entries.size());
  // The pairs are views of the table's data, so no file bytes are copied.
  for (const AssetEntry& e : index_.entries) out.emplace_back(e.key, e.stored);
  return out;
}

std::vector<CspHash> AssetTable::policy_hashes(std::string_view page_key) const {
  std::vector<CspHash> out(global_hashes_.begin(), global_hashes_.end());
  // A page without its own list gets the global hashes alone.
  if (const PageHashEntry* page = page_hashes_.find(page_key, hash_key_)) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

}  // namespace critterpal::shell
