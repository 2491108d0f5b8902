// The perfect-hash function shared by the asset-table generator and the run-time lookup.
#pragma once

#include <cstdint>
#include <string_view>

namespace critterpal::shell {

// One displacement pair of a hash-and-displace index; the bucket's keys land at (f1 * d1 + f2 + d2) mod n.
struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The three values a key's one 64-bit hash is split into: bucket selector and two slot coordinates.
struct KeyHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// Keys per displacement pair: 65 keys give 13 pairs.
inline constexpr std::uint32_t kKeysPerBucket = 5;

// Final avalanche step so that every output bit depends on every input bit.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Seeded 64-bit hash of a key's bytes (FNV-1a steps with a mixed-in seed and length, then avalanched).
constexpr KeyHash hash_asset_key(std::string_view key, std::uint64_t hash_key) {
  std::uint64_t h = mix64(hash_key) ^ (static_cast<std::uint64_t>(key.size()) * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  h = mix64(h);
  const std::uint64_t second = mix64(h ^ 0x5851f42d4c957f2dULL);
  return {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(second >> 32)};
}

constexpr std::uint32_t bucket_count_for(std::size_t key_count) {
  return key_count == 0 ? 0 : static_cast<std::uint32_t>((key_count + kKeysPerBucket - 1) / kKeysPerBucket);
}

constexpr std::uint32_t bucket_of(const KeyHash& h, std::uint32_t bucket_count) {
  return h.bucket % bucket_count;
}

constexpr std::uint32_t slot_of(const KeyHash& h, Displacement d, std::uint32_t slot_count) {
  return static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(h.f1) * d.d1 + h.f2 + d.d2) % slot_count);
}

}  // namespace critterpal::shell
