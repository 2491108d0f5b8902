/*
 * Parses minisign public keys and signatures and checks update packages against them with
 * libsodium. Both inputs are wrapped in base64 twice: the outer layer holds a small text file, and
 * some of its lines are base64 again. The verifier takes the parsed parts, and its check_header
 * ties the trusted comment to the key. verify_file repeats that check before it reads the package,
 * then follows the algorithm named in the signature.
 */
#include "shell/plugins/updater/minisign.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace critterpal::shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr const char* kBadSignature = "the update's signature is not valid";
constexpr std::size_t kReadPieceBytes = 1u << 20;

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads. It returns 1 when the library was
  // already initialised, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text, const char* what) {
  // Four characters decode to three bytes, and the extra 3 covers an incomplete last group: 10
  // characters get 2 * 3 + 3 = 9 bytes of room for at most 7.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Line ends inside the text are skipped. Given an end pointer, libsodium reports where it
  // stopped instead of failing on leftover characters, so the position must be compared with the
  // end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string(what) + " is not base64");
  out.resize(length);
  return out;
}

// The text's lines without their line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b", and an empty line in the middle is kept and counts. The views
  // point into the caller's text, which must outlive them.
  while (!text.empty()) {
    const auto cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return lines;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text) {
  constexpr const char* kBadKey = "the update verification key is not a minisign public key";
  auto file = from_base64(base64_text, "the update verification key");
  if (!file) return std::unexpected(kBadKey);
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::unexpected(kBadKey);
  auto raw = from_base64(lines[1], "the key line");
  // 42 bytes are the two algorithm letters, the 8-byte key id and the 32-byte key. The size test
  // comes first, so the indexing and the copies below stay in range.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected(kBadKey);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_text) {
  auto file = from_base64(base64_text, "the update's signature");
  if (!file) return std::unexpected(kBadSignature);
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(kBadSignature);
  auto raw = from_base64(lines[1], "the signature line");
  // 74 bytes are two algorithm letters, the 8-byte key id and the 64-byte signature.
  if (!raw || raw->size() != 74) return std::unexpected(kBadSignature);
  MinisignSignature sig;
  // Only the case of the second letter tells the two algorithms apart.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.algorithm = MinisignAlgorithm::Plain;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.algorithm = MinisignAlgorithm::PreHashed;
  else
    return std::unexpected("the update's signature uses an unknown algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Copied into a string because the lines are views into `file`, which ends with this function.
  // The prefix is dropped since the global signature does not cover it.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = from_base64(lines[3], "the global signature line");
  if (!global || global->size() != 64) return std::unexpected(kBadSignature);
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::optional<std::string> trusted_comment_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  // Walks the fields between tabs: "file:a\tversion:0.3.5" skips "file:a" and returns "0.3.5". The
  // first match wins, and a bare "version:" gives an empty string, not nullopt.
  for (std::string_view rest = trusted_comment; !rest.empty();) {
    const auto cut = rest.find('\t');
    const std::string_view field = rest.substr(0, cut);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

MinisignVerifier::MinisignVerifier(MinisignPublicKey key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  (void)sodium_ready();
}

std::expected<void, std::string> MinisignVerifier::check_header() const {
  if (!sodium_ready()) return std::unexpected("the signature checker could not start");
  // Comparing the ids gives a clearer error for a wrong key; an id proves nothing by itself, the
  // signature check below does.
  if (signature_.key_id != key_.key_id) return std::unexpected("the update was signed with another key");
  // The trusted comment is signed together with the package's signature.
  std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment text; any other
  // order or separator would make the check fail.
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.key.data()) != 0)
    return std::unexpected("the trusted comment of the update's signature is not valid");
  return {};
}

std::expected<void, std::string> MinisignVerifier::verify_file(int fd) const {
  // Repeated here so that a caller who skipped check_header cannot get a success on the package
  // bytes alone.
  if (auto header = check_header(); !header) return header;
  // Reads errno when called, so it must be called right after the failing system call.
  auto unreadable = [] { return std::unexpected(std::string("the update could not be read back: ") + std::strerror(errno)); };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return unreadable();
  const auto size = static_cast<std::size_t>(st.st_size);
  int outcome = -1;
  if (signature_.algorithm == MinisignAlgorithm::PreHashed) {
    crypto_generichash_state hash{};
    // No key and the full 64-byte output: this digest, not the file, is the message that gets
    // verified.
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> piece(kReadPieceBytes);
    for (off_t at = 0;;) {
      // The explicit offset reads from the start wherever the descriptor's position stands after
      // writing, and leaves that position alone. An interrupted read is repeated at the same
      // offset.
      const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unreadable();
      if (n == 0) break;
      crypto_generichash_update(&hash, piece.data(), static_cast<std::size_t>(n));
      at += n;
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash, digest.data(), digest.size());
    outcome = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data());
  } else {
    // mmap refuses a length of zero, so an empty file is checked as an empty message without a
    // mapping.
    void* bytes = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return unreadable();
    outcome = crypto_sign_verify_detached(signature_.signature.data(), static_cast<const std::uint8_t*>(bytes), size,
                                          key_.key.data());
    // The result is kept in `outcome` rather than returned at once, so the mapping is released on
    // failure too.
    if (bytes != nullptr) ::munmap(bytes, size);
  }
  if (outcome != 0) return std::unexpected(kBadSignature);
  return {};
}

}  // namespace critterpal::shell
