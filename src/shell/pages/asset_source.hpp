// The shell's view of the pages embedded in the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace critterpal::shell {

enum class CspHashKind { Script, Style };

// One policy hash source, e.g. 'sha256-…=' (53 characters, quotes included).
struct CspHash {
  CspHashKind kind;
  std::string_view source;
};

using Bytes = std::vector<std::uint8_t>;

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Called once when the event loop is ready, after the configured windows exist.
  virtual void on_setup() {}
  // The decompressed file for an exact key ("/index.html"), or nothing (missing or undecodable).
  virtual std::optional<Bytes> read_asset(std::string_view key) const = 0;
  // (key, compressed bytes) in index order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const = 0;
  // The global hashes, then the page's own list when the page key has one.
  virtual std::vector<CspHash> policy_hashes(std::string_view page_key) const = 0;
};

}  // namespace critterpal::shell
