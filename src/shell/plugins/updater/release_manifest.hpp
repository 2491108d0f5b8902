// The release manifest the update endpoint serves, as this program reads it.
//   {"version": "0.3.5", "notes"?: text, "pub_date"?: text,
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": base64 of the .minisig file, "size"?: bytes}}}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/command_error.hpp"

namespace critterpal::shell {

inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct UpdatePackage {
  std::string url;        // https only
  std::string signature;  // base64 of the minisign signature file
  std::optional<std::uint64_t> size;
};

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<UpdatePackage> package;  // this system's entry; other systems' entries are not read
};

// Errors carry the code "update_service_unavailable"; their texts name the endpoint and never quote the document.
std::expected<ReleaseManifest, CommandError> parse_release_manifest(std::string_view text);

}  // namespace critterpal::shell
