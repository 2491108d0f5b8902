// Minisign signatures over update packages, checked with libsodium (Ed25519, BLAKE2b-512).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The version a signed trusted comment names in its tab-separated "version:" field ("timestamp:...\tfile:...\t
// version:0.3.5"); none when it names no version.
std::optional<std::string> trusted_comment_version(std::string_view trusted_comment);

// Checks a package against its signature: the header before any byte is fetched, the bytes once they lie on disk.
class MinisignVerifier {
 public:
  MinisignVerifier(MinisignPublicKey key, MinisignSignature signature);
  // Refuses when the signature is not from `key` or its comment is not signed.
  std::expected<void, std::string> check_header() const;
  // The version the signed comment names (check_header first: only then is the comment trusted).
  std::optional<std::string> signed_version() const { return trusted_comment_version(signature_.trusted_comment); }
  // Whether the signature holds for the whole content of the open file `fd`, read from its start. Neither
  // algorithm holds the package in memory: the pre-hashed one reads it in pieces, the plain one (which signs
  // the bytes themselves) checks a read-only mapping that the kernel fills from disk.
  std::expected<void, std::string> verify_file(int fd) const;

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
};

}  // namespace critterpal::shell
