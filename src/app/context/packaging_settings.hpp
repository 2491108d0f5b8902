// The packaging section of the built-in configuration: decoded and checked at every start with the rest of it,
// used by nothing at run time; the packaging step (cmake/packaging.cmake) reads the same section itself.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace critterpal::app {

using ExtraFiles = std::map<std::string, std::string>;  // path in the package -> source path

struct PixelPoint {
  std::uint32_t x = 0, y = 0;
};
struct PixelSize {
  std::uint32_t width = 0, height = 0;
};

struct PackagingSettings {
  bool active = true;
  std::optional<std::vector<std::string>> targets;  // absent: every kind
  std::vector<std::string> icons;                   // in order
  bool create_updater_artifacts = false;
  bool use_local_tools_dir = false;
  std::optional<std::string> publisher, homepage, copyright, category, license, license_file, short_description,
      long_description;
  std::optional<nlohmann::json> resources;          // a list of paths or a map of source to target
  std::optional<nlohmann::json> file_associations;
  std::optional<std::vector<std::string>> external_binaries;

  struct Windows {
    std::optional<std::string> digest_algorithm, certificate_thumbprint, timestamp_url;
    bool tsp = false;
    nlohmann::json webview_install_mode;
    bool allow_downgrades = true;
    std::optional<nlohmann::json> wix, nsis, sign_command;
  } windows;
  struct Linux {
    bool appimage_bundle_media_framework = false;
    ExtraFiles appimage_files, deb_files, rpm_files;
    std::optional<nlohmann::json> deb, rpm;  // the other Debian and RPM settings, each absent when unset
    std::string rpm_release = "1";
    std::uint32_t rpm_epoch = 0;
  } linux_group;
  struct MacOs {
    std::string minimum_system_version = "10.13";
    bool hardened_runtime = true;
    ExtraFiles files;
    std::optional<std::string> signing_identity, provider_short_name, entitlements, info_plist, bundle_version,
        bundle_name, exception_domain;
    std::optional<std::vector<std::string>> frameworks;
    std::optional<std::string> dmg_background;
    std::optional<PixelPoint> dmg_window_position;
    PixelSize dmg_window_size{660, 400};
    PixelPoint dmg_app_position{180, 170};
    PixelPoint dmg_applications_folder_position{480, 170};
  } macos;
  struct Ios {
    std::string minimum_system_version = "14.0";
    std::optional<std::string> template_path, development_team, bundle_version, info_plist;
    std::optional<std::vector<std::string>> frameworks;
  } ios;
  struct Android {
    std::uint32_t min_sdk_version = 24;
    std::optional<std::uint32_t> version_code;
    bool auto_increment_version_code = false;
  } android;
};

// `section` is the document's "bundle" object.
std::expected<PackagingSettings, std::string> decode_packaging(const nlohmann::json& section);

}  // namespace critterpal::app
