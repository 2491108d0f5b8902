// Finds a hash key and displacement table that place a set of distinct keys one per slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/pages/asset_hash.hpp"

namespace critterpal::shell {

// A solved index: slot_to_key[s] is the position (in the input list) of the key stored in slot s.
struct PerfectHashLayout {
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_key;
};

// Places keys under one given hash key, or nothing when this hash key leaves a bucket unplaceable.
inline std::optional<PerfectHashLayout> place_keys(std::span<const std::string_view> keys,
                                                   std::uint64_t hash_key) {
  PerfectHashLayout layout;
  const auto n = static_cast<std::uint32_t>(keys.size());
  if (n == 0) return layout;
  const std::uint32_t buckets = bucket_count_for(n);
  std::vector<KeyHash> hashes;
  hashes.reserve(n);
  std::vector<std::vector<std::uint32_t>> members(buckets);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes.push_back(hash_asset_key(keys[i], hash_key));
    members[bucket_of(hashes.back(), buckets)].push_back(i);
  }
  std::vector<std::uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return members[a].size() > members[b].size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.displacements.assign(buckets, Displacement{0, 0});
  layout.slot_to_key.assign(n, kFree);
  std::vector<std::uint32_t> tried(n, 0);  // generation marks for the current attempt's slots
  std::uint32_t generation = 0;
  std::vector<std::uint32_t> slots;
  for (std::uint32_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        slots.clear();
        bool fits = true;
        for (std::uint32_t k : members[b]) {
          const std::uint32_t s = slot_of(hashes[k], {d1, d2}, n);
          if (layout.slot_to_key[s] != kFree || tried[s] == generation) {
            fits = false;
            break;
          }
          tried[s] = generation;
          slots.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < slots.size(); ++j) layout.slot_to_key[slots[j]] = members[b][j];
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

// Tries a fixed sequence of hash keys until every key set places under the same one.
inline std::optional<std::uint64_t> find_shared_hash_key(std::span<const std::vector<std::string_view>> key_sets,
                                                         std::uint32_t attempts = 4096) {
  for (auto& set : key_sets) {
    auto sorted = set;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  }
  std::uint64_t candidate = 0x243f6a8885a308d3ULL;  // fixed start: the same inputs give the same table
  for (std::uint32_t i = 0; i < attempts; ++i, candidate = mix64(candidate + 0x9e3779b97f4a7c15ULL)) {
    bool all = true;
    for (auto& set : key_sets) {
      if (!place_keys(set, candidate)) {
        all = false;
        break;
      }
    }
    if (all) return candidate;
  }
  return std::nullopt;
}

}  // namespace critterpal::shell
