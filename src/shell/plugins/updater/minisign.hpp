// Minisign signatures over update packages, checked with libsodium (Ed25519, BLAKE2b-512).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace critterpal::shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm { Plain, PreHashed };  // "Ed": over the bytes; "ED": over their BLAKE2b-512

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::PreHashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// `base64_text` is the base64 of the two-line public key file ("untrusted comment: ..." and the key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text);
// `base64_text` is the base64 of the whole signature file (four lines).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_text);

// Checks a package as its bytes arrive; `finish` says whether the signature holds for everything given.
class MinisignVerifier {
 public:
  MinisignVerifier(MinisignPublicKey key, MinisignSignature signature);
  // Refuses before any byte is read when the signature is not from `key` or its comment is not signed.
  std::expected<void, std::string> check_header() const;
  void update(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> finish();

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  crypto_generichash_state hash_{};
  std::vector<std::uint8_t> plain_bytes_;  // the plain algorithm signs the bytes themselves
};

}  // namespace critterpal::shell
