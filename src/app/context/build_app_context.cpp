#include "app/context/app_context.hpp"

#include <utility>

#include "app/context/builtin_config_decoder.hpp"
#include "app_context/window_icon_pixels.hpp"
#include "base/json_input.hpp"
#include "base/url.hpp"

namespace critterpal::app {
namespace {

constexpr std::string_view kAuthors = "CritterPal";
constexpr std::string_view kDescription = "CritterPal - realistic desktop companion";
constexpr std::string_view kShortName = "critterpal";

std::unexpected<ContextError> fail(std::string_view what, const std::string& error,
                                   std::source_location location = std::source_location::current()) {
  return std::unexpected(ContextError{std::string(what) + ": " + error, location});
}

}  // namespace

std::string ContextError::describe() const {
  return message + " at " + location.file_name() + ":" + std::to_string(location.line()) + " in " +
         location.function_name();
}

std::expected<AppContext, ContextError> build_app_context(std::unique_ptr<shell::AssetSource> assets,
                                                          const BuiltInValues& values) {
  auto document = base::parse_json_unique_keys(values.configuration_json);
  if (!document) return fail("built-in configuration is not valid JSON", document.error());

  // Identity texts.
  auto identity = decode_identity(*document);
  if (!identity) return fail("built-in configuration identity", identity.error());

  // The window list.
  auto windows = decode_windows(*document);
  if (!windows) return fail("built-in window definition", windows.error());

  // The security section.
  auto security = decode_security(*document);
  if (!security) return fail("built-in security section", security.error());
  auto switches = decode_app_switches(*document);
  if (!switches) return fail("built-in app section", switches.error());

  // The build section: the development page server address, then the page directory.
  auto dev_url = base::parse_url(values.dev_url);
  if (!dev_url) return fail("built-in development page server address `" + std::string(values.dev_url) + "`", dev_url.error());
  auto frontend_dist = decode_frontend_dist(*document);
  if (!frontend_dist) return fail("built-in build section", frontend_dist.error());

  // The plugin settings.
  auto plugins = decode_plugins(*document);
  if (!plugins) return fail("built-in plugin settings", plugins.error());

  // The packaging section.
  const auto bundle = document->find("bundle");
  auto packaging = decode_packaging(bundle == document->end() ? nlohmann::json::object() : *bundle);
  if (!packaging) return fail("built-in packaging section", packaging.error());

  // The configuration record.
  BuiltInConfig configuration{
      .app = AppSection{.windows = std::move(*windows),
                        .security = std::move(*security),
                        .tray_icon = std::move(switches->tray_icon),
                        .private_window_api = switches->private_window_api,
                        .global_bridge_object = switches->global_bridge_object,
                        .toolkit_app_id = switches->toolkit_app_id},
      .identifier = std::move(identity->identifier),
      .build = BuildSection{.dev_url = std::move(*dev_url), .frontend_dist = std::move(*frontend_dist)},
      .product_name = std::move(identity->product_name),
      .version = std::move(identity->version),
      .plugins = std::move(*plugins),
      .packaging = std::move(*packaging),
  };

  // The package information.
  auto version = parse_semantic_version(values.package_version);
  if (!version) return fail("built-in package version `" + std::string(values.package_version) + "`", version.error());
  PackageInfo package_info{
      .name = std::string(values.package_name),
      .version = std::move(*version),
      .authors = kAuthors,
      .description = kDescription,
      .short_name = kShortName,
  };

  // The command authority, every window pattern compiled.
  auto authority = shell::parse_command_authority(values.allowed_commands_json);
  if (!authority) return fail("built-in command access table", authority.error());

  // The context, with the assets moved in whole.
  return AppContext{
      .configuration = std::move(configuration),
      .package_info = std::move(package_info),
      .default_window_icon = DefaultWindowIcon{.pixels = generated::kWindowIconPixels, .width = 32, .height = 32},
      .command_authority = std::move(*authority),
      .assets = std::move(assets),
  };
}

}  // namespace critterpal::app
