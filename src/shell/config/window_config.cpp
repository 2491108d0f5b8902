/*
 * Decodes a window definition, given as JSON text or as a parsed value, into a WindowConfig or an
 * error text. An object is read by key and an array by position, both through one field table
 * whose entries pair key spellings with a decoder for the member's type. Decoders are overloads of
 * decode_into that check the JSON type, then write the output; the callers add the field or
 * element name to a failure on its way out. The first failure ends the decoding and the
 * half-filled config is dropped, so decoders may leave their output partly written.
 */
#include "shell/config/window_config.hpp"
#include "base/ascii.hpp"
#include "base/json_input.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

namespace critterpal::shell {
namespace {

using json = nlohmann::json;
using Result = std::expected<void, std::string>;

std::string to_lower(std::string_view text) { return base::ascii_lower(text); }

// ---------------------------------------------------------------------------------------------
// Value decoders: one overload per field type.

std::string type_error(std::string_view expected, const json& found) {
  // type_name says "number" for integers and fractions alike, so 1.5 given for a byte reads "found
  // number, expected a byte (0-255)".
  return "invalid type: found " + std::string(found.type_name()) + ", expected " + std::string(expected);
}

Result decode_into(const json& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(type_error("a boolean", v));
  out = v.get<bool>();
  return {};
}

Result decode_into(const json& v, double& out) {
  if (!v.is_number()) return std::unexpected(type_error("a number", v));
  out = v.get<double>();
  return {};
}

Result decode_into(const json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(type_error("a string", v));
  out = v.get<std::string>();
  return {};
}

Result decode_into(const json& v, std::filesystem::path& out) {
  if (!v.is_string()) return std::unexpected(type_error("a path string", v));
  out = v.get<std::string>();
  return {};
}

std::expected<std::uint64_t, std::string> decode_unsigned(const json& v, std::uint64_t max, std::string_view what) {
  // The unsigned test goes first so that a value above the signed 64-bit range is not read through
  // int64_t and taken for negative. A non-negative signed value occurs when the JSON was built in
  // code rather than parsed.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const auto value = v.get<std::uint64_t>();
    if (value <= max) return value;
    return std::unexpected("invalid value: " + v.dump() + ", expected " + std::string(what));
  }
  if (v.is_number_integer()) return std::unexpected("invalid value: " + v.dump() + ", expected " + std::string(what));
  return std::unexpected(type_error(what, v));
}

// No string is refused here: what parse_url cannot read is kept unchanged as an app page path.
// Parsed URLs are sorted by scheme, with http and https external and the rest custom.
Result decode_into(const json& v, WindowUrl& out) {
  if (!v.is_string()) return std::unexpected(type_error("a URL or page path string", v));
  const auto text = v.get<std::string>();
  if (auto url = base::parse_url(text)) {
    if (url->scheme == "http" || url->scheme == "https") {
      out = ExternalUrl{std::move(*url)};
    } else {
      out = CustomSchemeUrl{std::move(*url)};
    }
  } else {
    out = AppPageUrl{text};
  }
  return {};
}

Result decode_into(const json& v, base::Url& out) {
  if (!v.is_string()) return std::unexpected(type_error("a URL string", v));
  auto url = base::parse_url(v.get<std::string>());
  if (!url) return std::unexpected("invalid URL: " + url.error());
  out = std::move(*url);
  return {};
}

// Case does not matter and an unknown name is no error: "DARK" gives Dark, "blue" gives Light. The
// title bar style falls back the same way, to Visible.
Result decode_into(const json& v, Theme& out) {
  if (!v.is_string()) return std::unexpected(type_error("a theme string", v));
  out = to_lower(v.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
  return {};
}

Result decode_into(const json& v, TitleBarStyle& out) {
  if (!v.is_string()) return std::unexpected(type_error("a title bar style string", v));
  const auto text = to_lower(v.get<std::string>());
  out = text == "transparent" ? TitleBarStyle::Transparent
        : text == "overlay"   ? TitleBarStyle::Overlay
                              : TitleBarStyle::Visible;
  return {};
}

// An enum written as one of its exact names; anything else is refused with the list "`a`, `b` or `c`".
template <typename E>
Result decode_variant(const json& v, std::string_view what, std::initializer_list<std::pair<std::string_view, E>> variants,
                      E& out) {
  if (!v.is_string()) return std::unexpected(type_error(what, v));
  const auto& text = v.get_ref<const std::string&>();
  std::string expected;
  std::size_t i = 0;
  for (const auto& [name, value] : variants) {
    if (name == text) {
      out = value;
      return {};
    }
    // The separator depends on the place: with three names, i = 1 gives a comma and i = 2, the
    // last, gives "or".
    expected += (i == 0 ? "`" : i + 1 == variants.size() ? " or `" : ", `") + std::string(name) + "`";
    ++i;
  }
  return std::unexpected("unknown variant `" + text + "`, expected " + expected);
}

// Compared exactly, unlike the theme: "fluentoverlay" is refused.
Result decode_into(const json& v, ScrollBarStyle& out) {
  return decode_variant(v, "a scroll bar style string",
                        {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}}, out);
}

Result decode_into(const json& v, BackgroundThrottling& out) {
  return decode_variant(v, "a background throttling policy string",
                        {{"disabled", BackgroundThrottling::Disabled},
                         {"suspend", BackgroundThrottling::Suspend},
                         {"throttle", BackgroundThrottling::Throttle}},
                        out);
}

Result decode_into(const json& v, DataStoreIdentifier& out) {
  if (!v.is_array()) return std::unexpected(type_error("an array of 16 bytes", v));
  if (v.size() != out.size()) {
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected an array of exactly 16 bytes");
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto byte = decode_unsigned(v[i], 255, "a byte (0-255)");
    if (!byte) return std::unexpected(byte.error());
    out[i] = static_cast<std::uint8_t>(*byte);
  }
  return {};
}

// Needs at least two characters in the view, as it reads up to two.data() + 2. from_chars stops at
// the first non-digit without an error, so "1g" gives 1 with ptr one short; the ptr test refuses
// it.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
  std::uint8_t value = 0;
  const auto [ptr, ec] = std::from_chars(two.data(), two.data() + 2, value, 16);
  if (ec != std::errc{} || ptr != two.data() + 2) return std::nullopt;
  return value;
}

// Field names as refusals list them: "`a`, `b`, `c`".
template <typename Names>
std::string backticked_list(const Names& names) {
  std::string list;
  bool first = true;
  for (const auto name : names) {
    list += (first ? "`" : ", `") + std::string(name) + "`";
    first = false;
  }
  return list;
}

// Checks that an object names only the given keys.
Result only_keys(const json& object, std::initializer_list<std::string_view> keys, std::string_view record) {
  for (const auto& [key, _] : object.items()) {
    // Without this a misspelt optional member, such as "aplha" for "alpha", would be silently
    // ignored.
    if (std::ranges::find(keys, key) == keys.end()) {
      return std::unexpected("unknown field `" + key + "` of " + std::string(record) + ", expected one of " +
                             backticked_list(keys));
    }
  }
  return {};
}

// Takes a hex string, an array or an object. All three may leave out alpha, and each assigns out
// only after every channel has passed.
Result decode_into(const json& v, Colour& out) {
  constexpr std::string_view expected = "a colour (\"#rrggbb\", \"#rrggbbaa\", [r,g,b,a] or {red,green,blue,alpha})";
  const auto channel = [](const json& c) { return decode_unsigned(c, 255, "a colour channel (0-255)"); };
  if (v.is_string()) {
    const std::string_view text = v.get_ref<const std::string&>();
    if (!text.starts_with('#') || (text.size() != 7 && text.size() != 9)) {
      return std::unexpected("invalid colour `" + std::string(text) + "`, expected \"#rrggbb\" or \"#rrggbbaa\"");
    }
    // Alpha starts opaque at 255 and is overwritten only by a fourth pair. "#ff8000" has 7
    // characters, so i runs 0 to 2 over offsets 1, 3 and 5 and gives 255, 128, 0, 255; with 9
    // characters offset 7 is read too. The size check above keeps i within the four channels and
    // each pair complete.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
      const auto byte = hex_byte(text.substr(1 + 2 * i, 2));
      if (!byte) return std::unexpected("invalid colour `" + std::string(text) + "`, expected hexadecimal digits");
      channels[i] = *byte;
    }
    out = Colour{channels[0], channels[1], channels[2], channels[3]};
    return {};
  }
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 3 or 4 colour channels");
    }
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto c = channel(v[i]);
      if (!c) return std::unexpected(c.error());
      channels[i] = static_cast<std::uint8_t>(*c);
    }
    out = Colour{channels[0], channels[1], channels[2], channels[3]};
    return {};
  }
  if (v.is_object()) {
    if (auto ok = only_keys(v, {"red", "green", "blue", "alpha"}, "colour"); !ok) return ok;
    Colour colour;
    const std::pair<const char*, std::uint8_t*> parts[] = {
        {"red", &colour.red}, {"green", &colour.green}, {"blue", &colour.blue}, {"alpha", &colour.alpha}};
    for (const auto& [name, slot] : parts) {
      if (!v.contains(name)) {
        // Only alpha is optional; when absent it keeps the value a default Colour starts with. An
        // explicit null counts as present and is refused by the channel check.
        if (std::string_view(name) == "alpha") continue;
        return std::unexpected(std::string("missing field `") + name + "` of colour");
      }
      auto c = channel(v.at(name));
      if (!c) return std::unexpected(c.error());
      *slot = static_cast<std::uint8_t>(*c);
    }
    out = colour;
    return {};
  }
  return std::unexpected(type_error(expected, v));
}

Result decode_into(const json& v, PreventOverflowConfig& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  if (!v.is_object()) return std::unexpected(type_error("a boolean or a margin {width, height}", v));
  if (auto ok = only_keys(v, {"width", "height"}, "preventOverflow"); !ok) return ok;
  PreventOverflowMargin margin;
  for (const auto& [name, slot] : {std::pair{"width", &margin.width}, std::pair{"height", &margin.height}}) {
    if (!v.contains(name)) return std::unexpected(std::string("missing field `") + name + "` of preventOverflow");
    // The 32-bit limit is checked here so that the narrowing cast into the margin cannot wrap:
    // 4294967296 is refused instead of becoming 0.
    auto n = decode_unsigned(v.at(name), std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer");
    if (!n) return std::unexpected(n.error());
    *slot = static_cast<std::uint32_t>(*n);
  }
  out = margin;
  return {};
}

Result decode_into(const json& v, LogicalPosition& out) {
  if (!v.is_object()) return std::unexpected(type_error("a position {x, y}", v));
  if (auto ok = only_keys(v, {"x", "y"}, "position"); !ok) return ok;
  for (const auto& [name, slot] : {std::pair{"x", &out.x}, std::pair{"y", &out.y}}) {
    if (!v.contains(name)) return std::unexpected(std::string("missing field `") + name + "` of position");
    if (auto ok = decode_into(v.at(name), *slot); !ok) return ok;
  }
  return {};
}

// Declared ahead of its body because the window effects decoder below calls it, while the body has
// to follow the overloads it picks from.
template <typename T>
Result decode_into(const json& v, std::optional<T>& out);

Result decode_into(const json& v, WindowEffectsConfig& out) {
  if (!v.is_object()) return std::unexpected(type_error("window effects {effects, state, radius, color}", v));
  if (auto ok = only_keys(v, {"effects", "state", "radius", "color"}, "windowEffects"); !ok) return ok;
  if (!v.contains("effects")) return std::unexpected("missing field `effects` of windowEffects");
  const auto& effects = v.at("effects");
  if (!effects.is_array()) return std::unexpected(type_error("an array of effect names", effects));
  out.effects.clear();
  for (const auto& effect : effects) {
    std::string name;
    if (auto ok = decode_into(effect, name); !ok) return ok;
    out.effects.push_back(std::move(name));
  }
  // Used for absent members, so that leaving out state, radius or color and writing null have the
  // same result: an empty optional.
  static const json null_value;
  const auto member = [&](const char* name) -> const json& { return v.contains(name) ? v.at(name) : null_value; };
  if (auto ok = decode_into(member("state"), out.state); !ok) return ok;
  if (auto ok = decode_into(member("radius"), out.radius); !ok) return ok;
  return decode_into(member("color"), out.color);
}

// null clears the value, and anything else goes to the decoder for T. That call finds overloads
// for types such as bool, double and std::string only when they are declared above this point, so
// a new decoder for a plain type belongs before it.
template <typename T>
Result decode_into(const json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto ok = decode_into(v, value); !ok) return ok;
  out = std::move(value);
  return {};
}

// ---------------------------------------------------------------------------------------------
// The field table.

using FieldDecoder = Result (*)(const json&, WindowConfig&);

// Turns a member pointer into a plain function: the pointer is a template argument, so each field
// gets its own function with one shared signature, and the member's type selects the decode_into
// overload.
template <auto Member>
Result decode_member(const json& v, WindowConfig& config) {
  return decode_into(v, config.*Member);
}

struct FieldEntry {
  std::string_view key;
  // Further spellings of the key; unused places are empty views, which lookups and listings have
  // to skip.
  std::array<std::string_view, 2> also;
  FieldDecoder decode;
};

using W = WindowConfig;
// The order is part of the array form: element 0 is label, 1 create, 2 url, so moving an entry
// changes what an existing array means. In an object the order does not matter. A new field needs
// its entry here, its member in WindowConfig and a higher kWindowConfigFieldCount.
constexpr FieldEntry kFields[] = {
    {"label", {}, &decode_member<&W::label>},
    {"create", {}, &decode_member<&W::create>},
    {"url", {}, &decode_member<&W::url>},
    {"userAgent", {"user-agent"}, &decode_member<&W::user_agent>},
    {"dragDropEnabled", {"drag-drop-enabled"}, &decode_member<&W::drag_drop_enabled>},
    {"center", {}, &decode_member<&W::center>},
    {"x", {}, &decode_member<&W::x>},
    {"y", {}, &decode_member<&W::y>},
    {"width", {}, &decode_member<&W::width>},
    {"height", {}, &decode_member<&W::height>},
    {"minWidth", {"min-width"}, &decode_member<&W::min_width>},
    {"minHeight", {"min-height"}, &decode_member<&W::min_height>},
    {"maxWidth", {"max-width"}, &decode_member<&W::max_width>},
    {"maxHeight", {"max-height"}, &decode_member<&W::max_height>},
    {"preventOverflow", {"prevent-overflow"}, &decode_member<&W::prevent_overflow>},
    {"resizable", {}, &decode_member<&W::resizable>},
    {"maximizable", {}, &decode_member<&W::maximizable>},
    {"minimizable", {}, &decode_member<&W::minimizable>},
    {"closable", {}, &decode_member<&W::closable>},
    {"title", {}, &decode_member<&W::title>},
    {"fullscreen", {}, &decode_member<&W::fullscreen>},
    {"focus", {}, &decode_member<&W::focus>},
    {"focusable", {}, &decode_member<&W::focusable>},
    {"transparent", {}, &decode_member<&W::transparent>},
    {"maximized", {}, &decode_member<&W::maximized>},
    {"visible", {}, &decode_member<&W::visible>},
    {"decorations", {}, &decode_member<&W::decorations>},
    {"alwaysOnBottom", {"always-on-bottom"}, &decode_member<&W::always_on_bottom>},
    {"alwaysOnTop", {"always-on-top"}, &decode_member<&W::always_on_top>},
    {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, &decode_member<&W::visible_on_all_workspaces>},
    {"contentProtected", {"content-protected"}, &decode_member<&W::content_protected>},
    {"skipTaskbar", {"skip-taskbar"}, &decode_member<&W::skip_taskbar>},
    {"windowClassname", {}, &decode_member<&W::window_classname>},
    {"theme", {}, &decode_member<&W::theme>},
    {"titleBarStyle", {"title-bar-style"}, &decode_member<&W::title_bar_style>},
    {"trafficLightPosition", {"traffic-light-position"}, &decode_member<&W::traffic_light_position>},
    {"hiddenTitle", {"hidden-title"}, &decode_member<&W::hidden_title>},
    {"acceptFirstMouse", {"accept-first-mouse"}, &decode_member<&W::accept_first_mouse>},
    {"tabbingIdentifier", {"tabbing-identifier"}, &decode_member<&W::tabbing_identifier>},
    {"additionalBrowserArgs", {"additional-browser-args"}, &decode_member<&W::additional_browser_args>},
    {"shadow", {}, &decode_member<&W::shadow>},
    {"windowEffects", {"window-effects"}, &decode_member<&W::window_effects>},
    {"incognito", {}, &decode_member<&W::incognito>},
    {"parent", {}, &decode_member<&W::parent>},
    {"proxyUrl", {"proxy-url"}, &decode_member<&W::proxy_url>},
    {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, &decode_member<&W::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", {"browser-extensions-enabled"}, &decode_member<&W::browser_extensions_enabled>},
    {"useHttpsScheme", {"use-https-scheme"}, &decode_member<&W::use_https_scheme>},
    {"devtools", {}, &decode_member<&W::devtools>},
    {"backgroundColor", {"background-color"}, &decode_member<&W::background_color>},
    {"backgroundThrottling", {"background-throttling"}, &decode_member<&W::background_throttling>},
    {"javascriptDisabled", {"javascript-disabled"}, &decode_member<&W::javascript_disabled>},
    {"allowLinkPreview", {"allow-link-preview"}, &decode_member<&W::allow_link_preview>},
    {"disableInputAccessoryView", {"disable-input-accessory-view", "disable_input_accessory_view"},
     &decode_member<&W::disable_input_accessory_view>},
    {"dataDirectory", {"data-directory"}, &decode_member<&W::data_directory>},
    {"dataStoreIdentifier", {"data-store-identifier"}, &decode_member<&W::data_store_identifier>},
    {"scrollBarStyle", {"scroll-bar-style"}, &decode_member<&W::scroll_bar_style>},
    {"activityName", {"activity-name"}, &decode_member<&W::activity_name>},
    {"createdByActivityName", {"created-by-activity-name"}, &decode_member<&W::created_by_activity_name>},
    {"requestedBySceneIdentifier", {"requested-by-scene-identifier"}, &decode_member<&W::requested_by_scene_identifier>},
    {"generalAutofillEnabled", {"general-autofill-enabled"}, &decode_member<&W::general_autofill_enabled>},
};
// The count sizes the duplicate check's array, which is indexed by table position, and bounds the
// array form's walk through the table; a mismatch would let one or the other run out of bounds.
static_assert(std::size(kFields) == kWindowConfigFieldCount);

// The field index that a key names, if any.
std::optional<std::size_t> field_for_key(std::string_view key) {
  // Empty places in also equal an empty key, so without this test the key "" would be found at
  // index 0 and taken for label.
  if (key.empty()) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto& field = kFields[i];
    if (field.key == key || std::ranges::find(field.also, key) != field.also.end()) return i;
  }
  return std::nullopt;
}

std::string unknown_key_message(std::string_view key) {
  return "unknown field `" + std::string(key) + "`, expected one of " + backticked_list(window_config_accepted_keys());
}

// Works in two passes. The first settles the key names, so an unknown or doubled field is reported
// before any value is looked at; the second decodes the values. Fields that are not named keep the
// defaults of WindowConfig. nlohmann's default object is sorted by key, so the first error
// reported follows key order, not the order in the text.
std::expected<WindowConfig, std::string> decode_object(const json& object) {
  WindowConfig config;
  std::array<std::optional<std::string>, kWindowConfigFieldCount> seen;
  for (const auto& [key, value] : object.items()) {
    const auto index = field_for_key(key);
    if (!index) return std::unexpected(unknown_key_message(key));
    // An object holds a key once, so a repeat can only come from two spellings of one field.
    // userAgent and user-agent both give index 3; without this test the one decoded later would
    // silently win in the second pass.
    if (seen[*index]) {
      return std::unexpected("duplicate field `" + std::string(kFields[*index].key) + "` (given as `" + *seen[*index] +
                             "` and `" + key + "`)");
    }
    seen[*index] = key;
  }
  for (const auto& [key, value] : object.items()) {
    const auto& field = kFields[*field_for_key(key)];
    if (auto ok = field.decode(value, config); !ok) {
      return std::unexpected("field `" + key + "`: " + ok.error());
    }
  }
  return config;
}

// Every element must be given, as position alone tells which field is meant; nothing falls back to
// a default, and null is accepted only where the member is optional. An error names both place and
// key, as in "element 8 (`width`)".
std::expected<WindowConfig, std::string> decode_array(const json& array) {
  if (array.size() != kWindowConfigFieldCount) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected an array of " +
                           std::to_string(kWindowConfigFieldCount) + " window fields");
  }
  WindowConfig config;
  for (std::size_t i = 0; i < kWindowConfigFieldCount; ++i) {
    if (auto ok = kFields[i].decode(array[i], config); !ok) {
      return std::unexpected("element " + std::to_string(i) + " (`" + std::string(kFields[i].key) + "`): " + ok.error());
    }
  }
  return config;
}

}  // namespace

// Lists each main key followed by its other spellings, in table order. The views point at string
// literals, so they stay valid for the whole run.
std::vector<std::string_view> window_config_accepted_keys() {
  std::vector<std::string_view> keys;
  for (const auto& field : kFields) {
    keys.push_back(field.key);
    for (const auto also : field.also) {
      if (!also.empty()) keys.push_back(also);
    }
  }
  return keys;
}

// Parses first and passes on the parser's error unchanged. A key repeated in the text has to be
// caught at that stage, because a parsed object can no longer show it.
std::expected<WindowConfig, std::string> decode_window_config(std::string_view json_text) {
  auto value = base::parse_json_unique_keys(json_text);
  if (!value) return std::unexpected(value.error());
  return decode_window_config(*value);
}

std::expected<WindowConfig, std::string> decode_window_config(const nlohmann::json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  // The 61 is written out and does not follow kWindowConfigFieldCount, so the two have to be
  // changed together.
  return std::unexpected(type_error("a window definition object or an array of 61 values", value));
}

}  // namespace critterpal::shell
