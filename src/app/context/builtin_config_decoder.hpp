// Reads the sections of the built-in configuration document.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/pages/security_policy.hpp"
#include "shell/config/window_config.hpp"

namespace critterpal::app {

struct IdentityTexts {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
};

// The app section's tray icon setting and its three switches.
struct AppSwitches {
  std::optional<nlohmann::json> tray_icon;
  bool private_window_api = false;
  bool global_bridge_object = false;
  bool toolkit_app_id = false;
};

std::expected<IdentityTexts, std::string> decode_identity(const nlohmann::json& document);
std::expected<std::vector<shell::WindowConfig>, std::string> decode_windows(const nlohmann::json& document);
std::expected<shell::SecurityPolicy, std::string> decode_security(const nlohmann::json& document);
std::expected<AppSwitches, std::string> decode_app_switches(const nlohmann::json& document);
std::expected<std::string, std::string> decode_frontend_dist(const nlohmann::json& document);
std::expected<std::unordered_map<std::string, nlohmann::json>, std::string> decode_plugins(const nlohmann::json& document);

}  // namespace critterpal::app
