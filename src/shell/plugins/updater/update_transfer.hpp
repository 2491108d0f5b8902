// HTTPS transfers of the updater over libcurl: the release manifest and the package.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/bridge/command_error.hpp"

namespace critterpal::shell {

struct TransferLimits {
  std::string_view trusted_roots;  // PEM bundle; the only certificates trusted
  long connect_timeout_secs = 15;
  long stall_secs = 60;  // abort when no byte arrives for this long
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::uint64_t kMaxManifestBytes = 1u << 20;
inline constexpr std::uint64_t kDefaultMaxPackageBytes = 512ull << 20;

// What a download hands its bytes to; a chunk error ends the download with that text.
struct DownloadSink {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)> chunk;
};

// Failures of the address, of HTTP or of a manifest's size carry "update_service_unavailable" and name the
// endpoint; transport failures carry "update_network_failed" and say "network"; no address is ever quoted.
std::expected<std::string, CommandError> fetch_manifest_text(const std::string& url, const TransferLimits& limits);
// At most `max_bytes`, refused as soon as an announced length or the bytes so far exceed it.
std::expected<std::uint64_t, CommandError> download_package(const std::string& url, std::uint64_t max_bytes,
                                                           const TransferLimits& limits, const DownloadSink& sink);

}  // namespace critterpal::shell
