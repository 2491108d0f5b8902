// Everything built into the program that the shell needs before its event loop starts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context/packaging_settings.hpp"
#include "app/context/semantic_version.hpp"
#include "shell/pages/asset_source.hpp"
#include "shell/bridge/command_authority.hpp"
#include "shell/pages/security_policy.hpp"
#include "shell/config/window_config.hpp"
#include "base/url.hpp"

namespace critterpal::app {

struct AppSection {
  std::vector<shell::WindowConfig> windows;
  shell::SecurityPolicy security;
  std::optional<nlohmann::json> tray_icon;  // absent: the tray takes the default window icon
  bool private_window_api = true;
  bool global_bridge_object = false;
  bool toolkit_app_id = false;
};

struct BuildSection {
  base::Url dev_url;         // the local development page server
  std::string frontend_dist;  // the page build whose files became the embedded assets
};

struct BuiltInConfig {
  AppSection app;
  std::string identifier;  // bundle identifier; also the application data folder's name
  BuildSection build;
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::unordered_map<std::string, nlohmann::json> plugins;  // plugin name -> its settings
  PackagingSettings packaging;  // for the packaging step only
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view short_name;
};

// Straight-alpha RGBA pixels, rows from the top.
struct DefaultWindowIcon {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  BuiltInConfig configuration;
  PackageInfo package_info;
  std::optional<DefaultWindowIcon> default_window_icon;  // the window icon, which the tray shows too
  shell::CommandAuthority command_authority;
  std::unique_ptr<shell::AssetSource> assets;
};

// A built-in value that did not parse, with the place in the builder that found it.
struct ContextError {
  std::string message;
  std::source_location location;

  // The message followed by " at <file>:<line> in <function>".
  std::string describe() const;
};

// The raw built-in texts the context is built from.
struct BuiltInValues {
  std::string_view configuration_json;  // the built-in configuration document
  std::string_view package_name;
  std::string_view package_version;     // semantic version text
  std::string_view dev_url;             // the development page server address
  std::string_view allowed_commands_json;  // the command access table
};

// The texts generated into the program at build time.
const BuiltInValues& builtin_values();

// Builds the complete context, or reports the first built-in value that does not parse.
std::expected<AppContext, ContextError> build_app_context(std::unique_ptr<shell::AssetSource> assets,
                                                          const BuiltInValues& values = builtin_values());

}  // namespace critterpal::app
