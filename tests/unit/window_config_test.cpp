/*
 * Pins down how window definitions are decoded from JSON into WindowConfig, and how URLs are
 * parsed on their own. Two tables drive the decoder with JSON text: one runs a check on the
 * decoded result, the other looks for part of the error message. The remaining decoder tests start
 * from the accepted key list or from the built-in definition, which is also fed back as a plain
 * array to show that both forms decode to equal configs. Field counts and error wording are fixed
 * here, so adding a window field or rewording a message means changing these expectations too.
 */
#include "shell/config/window_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/context/app_context.hpp"
#include "base/url.hpp"

namespace critterpal::shell {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The built-in "main" definition, as written in the configuration.
json builtin_main_object() {
  // Indexing yields a reference into the temporary parsed document, and returning by value copies
  // the element out before that document is destroyed. A missing step in the path gives null
  // instead of throwing, so it shows up later as a failed decode.
  return json::parse(app::builtin_values().configuration_json)["app"]["windows"][0];
}

struct AcceptedCase {
  const char* name;
  const char* json_text;
  // Returns void, as gtest's ASSERT macros require of the function they appear in, so a check can
  // stop before it dereferences an absent optional.
  std::function<void(const WindowConfig&)> check;
};

class AcceptedWindowConfig : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedWindowConfig, Decodes) {
  // The explicit string_view selects decoding from text; other tests hand over an already parsed
  // json value.
  const auto decoded = decode_window_config(std::string_view(GetParam().json_text));
  // The streamed error is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  GetParam().check(*decoded);
}

// For literals that must parse, as the result is unwrapped without a check.
base::Url url_of(std::string_view text) { return base::parse_url(text).value(); }

// Each row's name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedWindowConfig,
    ::testing::Values(
        AcceptedCase{"EmptyObjectGivesDefaults", "{}", [](const WindowConfig& c) { EXPECT_EQ(c, WindowConfig{}); }},
        AcceptedCase{"TitleBarStyleCapitals", R"({"titleBarStyle":"TRANSPARENT"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Transparent); }},
        AcceptedCase{"TitleBarStyleEmptyIsVisible", R"({"titleBarStyle":""})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Visible); }},
        AcceptedCase{"TitleBarStyleOverlayAltKey", R"({"title-bar-style":"Overlay"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.title_bar_style, TitleBarStyle::Overlay); }},
        AcceptedCase{"ThemeNullIsAbsent", R"({"theme":null})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.theme, std::nullopt); }},
        AcceptedCase{"ThemeDarkCapitals", R"({"theme":"DARK"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Dark); }},
        AcceptedCase{"ThemeOtherTextIsLight", R"({"theme":"x"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.theme, Theme::Light); }},
        AcceptedCase{"UrlRootIsAppPage", R"({"url":"/"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.url, WindowUrl{AppPageUrl{"/"}}); }},
        AcceptedCase{"UrlRelativeFileIsAppPage", R"({"url":"setting/index.html"})",
                     [](const WindowConfig& c) { EXPECT_EQ(c.url, WindowUrl{AppPageUrl{"setting/index.html"}}); }},
        AcceptedCase{"UrlHttpsIsExternal", R"({"url":"https://Example.com/a?b=1"})",
                     [](const WindowConfig& c) {
                       // The input has "Example.com" while the expected host is lower case: the
                       // decoded URL holds the normalised form, not the text as written.
                       EXPECT_EQ(c.url, WindowUrl{ExternalUrl{url_of("https://example.com/a?b=1")}});
                     }},
        AcceptedCase{"UrlOtherSchemeIsCustom", R"({"url":"critterpal://localhost/setting"})",
                     [](const WindowConfig& c) {
                       EXPECT_EQ(c.url, WindowUrl{CustomSchemeUrl{url_of("critterpal://localhost/setting")}});
                     }},
        AcceptedCase{"AltSpellings", R"({"always-on-top":true,"disable_input_accessory_view":true,"skip-taskbar":true})",
                     [](const WindowConfig& c) {
                       // Hyphenated and underscored spellings both reach the same fields as the
                       // camelCase names.
                       EXPECT_TRUE(c.always_on_top);
                       EXPECT_TRUE(c.disable_input_accessory_view);
                       EXPECT_TRUE(c.skip_taskbar);
                     }},
        AcceptedCase{"DataStoreIdentifierSixteenBytes", R"({"dataStoreIdentifier":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]})",
                     [](const WindowConfig& c) {
                       ASSERT_TRUE(c.data_store_identifier);
                       // Index 15 is the last of the sixteen bytes and 255 the largest value
                       // allowed; the refused table tries 256 in the same place.
                       EXPECT_EQ((*c.data_store_identifier)[15], 255);
                     }},
        AcceptedCase{"ColourForms",
                     R"({"backgroundColor":"#11223380","windowEffects":{"effects":["blur"],"color":[1,2,3]}})",
                     [](const WindowConfig& c) {
                       // Eight hex digits are read as red, green, blue, alpha, so the final 80
                       // becomes alpha 0x80. The extra parentheses keep the commas inside the
                       // braces from splitting the macro's arguments.
                       EXPECT_EQ(c.background_color, (Colour{0x11, 0x22, 0x33, 0x80}));
                       ASSERT_TRUE(c.window_effects);
                       EXPECT_EQ(c.window_effects->effects, std::vector<std::string>{"blur"});
                       // Three numbers leave alpha out, and it is filled in as 255.
                       EXPECT_EQ(c.window_effects->color, (Colour{1, 2, 3, 255}));
                     }},
        AcceptedCase{"ColourObjectAndMargin",
                     R"({"background-color":{"red":9,"green":8,"blue":7,"alpha":0},"preventOverflow":{"width":4,"height":5}})",
                     [](const WindowConfig& c) {
                       EXPECT_EQ(c.background_color, (Colour{9, 8, 7, 0}));
                       EXPECT_EQ(c.prevent_overflow, PreventOverflowConfig{(PreventOverflowMargin{4, 5})});
                     }},
        AcceptedCase{"ScrollBarAndThrottlingExact", R"({"scrollBarStyle":"fluentOverlay","backgroundThrottling":"suspend"})",
                     [](const WindowConfig& c) {
                       // These two enums match case exactly, unlike titleBarStyle and theme above,
                       // which accept capitals.
                       EXPECT_EQ(c.scroll_bar_style, ScrollBarStyle::FluentOverlay);
                       EXPECT_EQ(c.background_throttling, BackgroundThrottling::Suspend);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  // An owning string, because some rows are built by concatenation and a pointer into that
  // temporary would dangle.
  std::string json_text;
  const char* message_part;
};

class RefusedWindowConfig : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedWindowConfig, IsRefusedWithReason) {
  const auto decoded = decode_window_config(std::string_view(GetParam().json_text));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_THAT(decoded.error(), HasSubstr(GetParam().message_part));
}

// Builds "[0,1,...,count-1]", with a comma before each value except the first; 15 ends at 14, and
// 0 gives "[]". Values stay within a byte up to a count of 256.
std::string bytes_array(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
  return text + "]";
}

// Two spellings of one key count as a duplicate, reported under the camelCase name. The repeated
// "label" has to be caught while the text is being read, since a parsed json object keeps one
// value per key.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWindowConfig,
    ::testing::Values(
        RefusedCase{"ScrollBarStyleCapital", R"({"scrollBarStyle":"Default"})", "unknown variant `Default`"},
        RefusedCase{"ThrottlingCapital", R"({"backgroundThrottling":"Throttle"})", "unknown variant `Throttle`"},
        RefusedCase{"KeyAndAltSpelling", R"({"alwaysOnTop":true,"always-on-top":true})", "duplicate field `alwaysOnTop`"},
        RefusedCase{"TextualDuplicate", R"({"label":"a","width":1,"label":"b"})", "duplicate field `label`"},
        RefusedCase{"DataStoreIdentifier15", R"({"dataStoreIdentifier":)" + bytes_array(15) + "}", "invalid length 15"},
        RefusedCase{"DataStoreIdentifier17", R"({"dataStoreIdentifier":)" + bytes_array(17) + "}", "invalid length 17"},
        RefusedCase{"DataStoreIdentifierNotByte", R"({"dataStoreIdentifier":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]})",
                    "expected a byte (0-255)"},
        RefusedCase{"KeyCaseMatters", R"({"AlwaysOnTop":true})", "unknown field `AlwaysOnTop`"},
        RefusedCase{"NumberAsText", R"({"width":"800"})", "field `width`: invalid type: found string, expected a number"},
        RefusedCase{"BoolAsNumber", R"({"resizable":1})", "field `resizable`: invalid type: found number, expected a boolean"},
        RefusedCase{"RequiredTextNull", R"({"title":null})", "expected a string"},
        RefusedCase{"BadColour", R"({"backgroundColor":"#12345"})", "invalid colour"},
        RefusedCase{"NotAnObject", R"("main")", "expected a window definition object"},
        RefusedCase{"NotJson", R"({"label":)", "parse error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowConfigKeys, UnknownKeyMessageListsAll97AcceptedNames) {
  const auto keys = window_config_accepted_keys();
  ASSERT_EQ(keys.size(), 97u);
  // A set drops repeats, so an equal size proves that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), 97u);

  const auto decoded = decode_window_config(std::string_view(R"({"opacity":1})"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_THAT(decoded.error(), ::testing::StartsWith("unknown field `opacity`, expected one of `label`, `create`, `url`"));
  // Searching with the backticks included stops a short key from being found inside a longer one.
  for (const auto key : keys) EXPECT_THAT(decoded.error(), HasSubstr("`" + std::string(key) + "`"));
  // Two backticks for each of the 97 accepted names plus the unknown one make 196, so no name is
  // quoted twice and nothing else is quoted.
  EXPECT_EQ(std::count(decoded.error().begin(), decoded.error().end(), '`'), 2 * (97 + 1));
}

TEST(WindowConfigArrayForm, ExactlySixtyOneValuesInFieldOrder) {
  const json object = builtin_main_object();
  json array = json::array();
  // Order comes from the key list, because a json object iterates alphabetically. Spellings the
  // definition doesn't use are skipped, so 61 of the 97 names contribute a value.
  for (const auto key : window_config_accepted_keys()) {
    if (object.contains(key)) array.push_back(object.at(std::string(key)));
  }
  // Holds only while the built-in definition spells out every field; one left to its default would
  // make the array too short.
  ASSERT_EQ(array.size(), kWindowConfigFieldCount);
  const auto from_array = decode_window_config(array);
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(*from_array, decode_window_config(object).value());

  // One value either side of the exact length, 60 and 62, must be refused: missing trailing values
  // are not defaulted and extra ones are not ignored.
  json shorter = array;
  shorter.erase(shorter.size() - 1);
  json longer = array;
  longer.push_back(true);
  for (const auto& wrong : {shorter, longer}) {
    const auto refused = decode_window_config(wrong);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(), HasSubstr("expected an array of 61 window fields"));
  }
}

TEST(BuiltInMainWindow, HasTheOverlayValues) {
  const auto decoded = decode_window_config(builtin_main_object());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const WindowConfig& main = *decoded;
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.shadow);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.always_on_top);
  EXPECT_TRUE(main.skip_taskbar);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focus);
  EXPECT_EQ(main.url, WindowUrl{AppPageUrl{"/"}});
  EXPECT_EQ(main.theme, std::nullopt);
  EXPECT_EQ(main.width, 800.0);
  EXPECT_EQ(main.height, 600.0);
  // Position is absent rather than zero, and centring is off too, so the definition itself doesn't
  // place the window.
  EXPECT_EQ(main.x, std::nullopt);
  EXPECT_EQ(main.y, std::nullopt);
  EXPECT_FALSE(main.center);
  EXPECT_EQ(main.title, "CritterPal");
  EXPECT_EQ(main.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(main.scroll_bar_style, ScrollBarStyle::Default);
  EXPECT_TRUE(main.general_autofill_enabled);
  EXPECT_TRUE(main.allow_link_preview);
}

// Exactly one of the last two members is set in each row, and a null `written` selects the refusal
// branch.
struct UrlCase {
  const char* text;
  const char* written;  // nullptr: refused
  const char* error_part;
};

// Accepted rows show the normalisation: the host is lower-cased, an empty path becomes "/", and
// port 443 is dropped for https while 1420 is kept for http. Escapes such as %2F stay encoded.
TEST(ParseUrl, AbsoluteUrlsOnly) {
  const UrlCase cases[] = {
      {"http://LOCALHOST:1420", "http://localhost:1420/", nullptr},
      {"https://a.example:443/x?q#f", "https://a.example/x?q#f", nullptr},
      {"cpfile://localhost/%2Ftmp%2Fa.webm", "cpfile://localhost/%2Ftmp%2Fa.webm", nullptr},
      {"mailto:someone@example.com", "mailto:someone@example.com", nullptr},
      {"/", nullptr, "relative URL without a base"},
      {"http://", nullptr, "empty host"},
      {"http:no-slashes", nullptr, "empty host"},
      {"http://a:99999/", nullptr, "invalid port number"},
      {"http://a b/", nullptr, "invalid character"},
  };
  for (const auto& c : cases) {
    const auto url = base::parse_url(c.text);
    if (c.written) {
      // The row's text is added to the message because all rows share one test; a failed ASSERT
      // here also skips the rows after it.
      ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
      EXPECT_EQ(url->to_string(), c.written);
    } else {
      ASSERT_FALSE(url.has_value()) << c.text;
      EXPECT_THAT(url.error(), HasSubstr(c.error_part)) << c.text;
    }
  }
  // The table compares only the joined text, so the separate parts are checked here, with the port
  // as a number.
  const auto dev = base::parse_url("http://localhost:1420/").value();
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, 1420);
  EXPECT_EQ(dev.path, "/");
}

}  // namespace
}  // namespace critterpal::shell
