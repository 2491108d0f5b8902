// The embedded asset table: brotli streams behind a build-time perfect-hash index, plus script digests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/pages/asset_hash.hpp"
#include "shell/pages/asset_source.hpp"

namespace critterpal::shell {

// One embedded file: its key ("/assets/x.js"), the whole file as one brotli stream, and the file's size,
// so that it decodes in one call into a buffer of exactly that size.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
  std::uint64_t decoded_size = 0;
};

static_assert(sizeof(AssetEntry) == 5 * sizeof(std::uint64_t), "an entry is five words of read-only data");

// One HTML page's own hash sources (its inline scripts and styles).
struct PageHashEntry {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// A read-only hash-and-displace map over static entries; Entry must have a `key` member.
template <typename Entry>
struct PerfectHashMap {
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  // One hash, one displacement, one key comparison.
  constexpr const Entry* find(std::string_view key, std::uint64_t hash_key) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const KeyHash h = hash_asset_key(key, hash_key);
    const Displacement d = displacements[bucket_of(h, static_cast<std::uint32_t>(displacements.size()))];
    const Entry& e = entries[slot_of(h, d, static_cast<std::uint32_t>(entries.size()))];
    return e.key == key ? &e : nullptr;
  }
};

class AssetTable final : public AssetSource {
 public:
  // Refers to the spans without copying; they must outlive the table (static data in the program).
  constexpr AssetTable(std::uint64_t hash_key, PerfectHashMap<AssetEntry> index,
                       std::span<const CspHash> global_hashes, PerfectHashMap<PageHashEntry> page_hashes)
      : hash_key_(hash_key), index_(index), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  std::optional<Bytes> read_asset(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
  std::vector<CspHash> policy_hashes(std::string_view page_key) const override;

  // The entry for an exact key, still compressed, or null.
  const AssetEntry* find_entry(std::string_view key) const { return index_.find(key, hash_key_); }
  std::uint64_t hash_key() const { return hash_key_; }
  const PerfectHashMap<AssetEntry>& index() const { return index_; }
  std::span<const CspHash> global_hashes() const { return global_hashes_; }
  const PerfectHashMap<PageHashEntry>& page_hashes() const { return page_hashes_; }

 private:
  std::uint64_t hash_key_;
  PerfectHashMap<AssetEntry> index_;
  std::span<const CspHash> global_hashes_;
  PerfectHashMap<PageHashEntry> page_hashes_;
};

static_assert(sizeof(AssetTable) == 12 * sizeof(void*), "the table value is twelve words pointing at static data");

}  // namespace critterpal::shell
