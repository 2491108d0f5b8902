// A window definition as the shell accepts it, and its JSON decoder.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.hpp"

namespace critterpal::shell {

// A path among the application's own pages, e.g. "/".
struct AppPageUrl {
  std::string path;
  bool operator==(const AppPageUrl&) const = default;
};
// An http or https page outside the program.
struct ExternalUrl {
  base::Url url;
  bool operator==(const ExternalUrl&) const = default;
};
// A page of some other URL scheme.
struct CustomSchemeUrl {
  base::Url url;
  bool operator==(const CustomSchemeUrl&) const = default;
};
using WindowUrl = std::variant<AppPageUrl, ExternalUrl, CustomSchemeUrl>;

// Margin kept between the window and the monitor's edge.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreventOverflowMargin&) const = default;
};
// true keeps the window inside its monitor; a margin keeps it that far inside.
using PreventOverflowConfig = std::variant<bool, PreventOverflowMargin>;

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Straight-alpha 8-bit colour; JSON "#rrggbb", "#rrggbbaa", [r,g,b], [r,g,b,a] or {red,green,blue,alpha}.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const Colour&) const = default;
};

struct WindowEffectsConfig {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Colour> color;
  bool operator==(const WindowEffectsConfig&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

using DataStoreIdentifier = std::array<std::uint8_t, 16>;

// The 61 fields in their JSON order; each default is what the shell uses when JSON leaves the field out.
struct WindowConfig {
  std::string label = "main";                                  // the label windows are looked up by
  bool create = true;                                           // created when the event loop is ready
  WindowUrl url = AppPageUrl{"/"};                              // the page shell's root page
  std::optional<std::string> user_agent;                        // the web view's own user agent
  bool drag_drop_enabled = true;                                // files may be dropped on the page
  bool center = false;                                          // placed by the window manager
  std::optional<double> x;                                      // no position of its own
  std::optional<double> y;                                      // no position of its own
  double width = 800.0;                                         // logical pixels
  double height = 600.0;                                        // logical pixels
  std::optional<double> min_width;                              // no lower bound
  std::optional<double> min_height;                             // no lower bound
  std::optional<double> max_width;                              // no upper bound
  std::optional<double> max_height;                             // no upper bound
  std::optional<PreventOverflowConfig> prevent_overflow;        // may extend past the monitor
  bool resizable = true;                                        // the user may resize it
  bool maximizable = true;                                      // may be maximised
  bool minimizable = true;                                      // may be minimised
  bool closable = true;                                         // may be closed by the user
  std::string title;                                            // no title text
  bool fullscreen = false;                                      // starts windowed
  bool focus = true;                                            // takes the focus when shown
  bool focusable = true;                                        // may take the focus
  bool transparent = false;                                     // opaque background
  bool maximized = false;                                       // starts at its own size
  bool visible = true;                                          // shown when created
  bool decorations = true;                                      // frame and title bar drawn
  bool always_on_bottom = false;                                // normal stacking
  bool always_on_top = false;                                   // normal stacking
  bool visible_on_all_workspaces = false;                       // only on the current workspace
  bool content_protected = false;                               // may be captured
  bool skip_taskbar = false;                                    // listed in the taskbar
  std::optional<std::string> window_classname;                  // the toolkit's own class name
  std::optional<Theme> theme;                                   // follows the desktop theme
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;       // ordinary title bar
  std::optional<LogicalPosition> traffic_light_position;        // buttons where the toolkit puts them
  bool hidden_title = false;                                    // title shown
  bool accept_first_mouse = false;                              // first click only focuses
  std::optional<std::string> tabbing_identifier;                // no window tab group
  std::optional<std::string> additional_browser_args;           // no extra web view arguments
  bool shadow = true;                                           // the window manager's shadow
  std::optional<WindowEffectsConfig> window_effects;            // no background effects
  bool incognito = false;                                       // keeps website data
  std::optional<std::string> parent;                            // a top-level window
  std::optional<base::Url> proxy_url;                            // no proxy
  bool zoom_hotkeys_enabled = false;                            // zoom keys do nothing
  bool browser_extensions_enabled = false;                      // no web view extensions
  bool use_https_scheme = false;                                // pages keep the page scheme
  std::optional<bool> devtools;                                 // inspector as the build decides
  std::optional<Colour> background_color;                       // the toolkit's background
  std::optional<BackgroundThrottling> background_throttling;    // the web view's own policy
  bool javascript_disabled = false;                             // scripts run
  bool allow_link_preview = true;                               // link previews allowed
  bool disable_input_accessory_view = false;                    // input accessory shown
  std::optional<std::filesystem::path> data_directory;          // the shared website data folder
  std::optional<DataStoreIdentifier> data_store_identifier;     // the shared data store
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;    // the toolkit's scroll bars
  std::optional<std::string> activity_name;                     // no activity
  std::optional<std::string> created_by_activity_name;          // no creating activity
  std::optional<std::string> requested_by_scene_identifier;     // no requesting scene
  bool general_autofill_enabled = true;                         // form autofill allowed
  // Set by the program, never read from the configuration: a page silent and busy past a minute is ended.
  bool ends_busy_page = true;

  bool operator==(const WindowConfig&) const = default;
};

inline constexpr std::size_t kWindowConfigFieldCount = 61;

// The 97 names an object may use: each field's key followed by its alternative spellings, in field order.
std::vector<std::string_view> window_config_accepted_keys();

// Decodes an object (or an array of the 61 values in field order) from text.
std::expected<WindowConfig, std::string> decode_window_config(std::string_view json_text);
// Decodes a parsed value; a key repeated in its source text must already have been refused by the parser.
std::expected<WindowConfig, std::string> decode_window_config(const nlohmann::json& value);

}  // namespace critterpal::shell
