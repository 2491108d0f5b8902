#include "app/context/app_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/context/context_thread.hpp"
#include "app/context/semantic_version.hpp"
#include "base/url.hpp"

namespace critterpal::app {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Enough of an asset table to be owned by the context.
class OnePageAssets final : public shell::AssetSource {
 public:
  std::optional<shell::Bytes> read_asset(std::string_view key) const override {
    if (key != "/index.html") return std::nullopt;
    return shell::Bytes{'<', 'p', '>'};
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
  std::vector<shell::CspHash> policy_hashes(std::string_view) const override { return {}; }
};

constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' cpfile: http://cpfile.localhost https://cpfile.localhost data: blob: https:; "
    "media-src 'self' cpfile: http://cpfile.localhost https://cpfile.localhost blob: https:; connect-src 'self' cpipc: "
    "http://cpipc.localhost http://localhost:3300 http://127.0.0.1:3300 https: cpfile:; style-src 'self' "
    "'unsafe-inline'; script-src 'self'; frame-src 'none'";

class BuiltInContext : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto assets = std::make_unique<OnePageAssets>();
    assets_address = assets.get();
    auto built = build_app_context(std::move(assets));
    ASSERT_TRUE(built.has_value()) << built.error().describe();
    context = new AppContext(std::move(*built));
  }
  static void TearDownTestSuite() {
    delete context;
    context = nullptr;
  }
  static inline AppContext* context = nullptr;
  static inline const shell::AssetSource* assets_address = nullptr;
};

TEST_F(BuiltInContext, HoldsExactlyTheMainWindow) {
  const auto& windows = context->configuration.app.windows;
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_TRUE(windows[0].transparent);
  EXPECT_TRUE(windows[0].always_on_top);
  EXPECT_EQ(windows[0].url, shell::WindowUrl{shell::AppPageUrl{"/"}});
}

TEST_F(BuiltInContext, IdentityAndPackageInformationAgree) {
  const auto& configuration = context->configuration;
  EXPECT_EQ(configuration.identifier, "com.critterpal.desktop");
  EXPECT_EQ(configuration.product_name, "CritterPal");
  EXPECT_EQ(configuration.version, "0.3.4");

  const auto& package = context->package_info;
  EXPECT_EQ(package.name, "CritterPal");
  EXPECT_EQ(package.version.to_string(), configuration.version.value());
  EXPECT_EQ(package.version, (SemanticVersion{0, 3, 4, "", ""}));
  EXPECT_EQ(package.authors, "CritterPal");
  EXPECT_EQ(package.description, "CritterPal - realistic desktop companion");
  EXPECT_EQ(package.short_name, "critterpal");
}

TEST_F(BuiltInContext, UpdaterIsTheOnlyPluginSetting) {
  const auto& plugins = context->configuration.plugins;
  ASSERT_EQ(plugins.size(), 1u);
  ASSERT_TRUE(plugins.contains("updater"));
  const json& updater = plugins.at("updater");

  const std::string text = updater.dump();
  const auto endpoints = text.find("\"endpoints\"");
  const auto pubkey = text.find("\"pubkey\"");
  const auto windows = text.find("\"windows\"");
  ASSERT_NE(windows, std::string::npos);
  EXPECT_LT(endpoints, pubkey);
  EXPECT_LT(pubkey, windows);
  EXPECT_EQ(updater.size(), 3u);

  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const auto endpoint = base::parse_url(updater.at("endpoints")[0].get<std::string>());
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_EQ(endpoint->scheme, "https");
  EXPECT_EQ(endpoint->path, "/desktop/critterpal/latest.json");
  EXPECT_EQ(endpoint->query, std::nullopt);
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows"), json({{"installMode", "passive"}}));
}

TEST_F(BuiltInContext, IconsAndAssets) {
  ASSERT_TRUE(context->default_window_icon.has_value());
  const auto& icon = *context->default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  for (const std::size_t pixel : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) {
    EXPECT_EQ(icon.pixels[pixel * 4 + 3], 0) << "corner pixel " << pixel;
  }
  EXPECT_FALSE(context->configuration.app.tray_icon.has_value());
  EXPECT_EQ(context->assets.get(), assets_address);
  EXPECT_GT(context->command_authority.allowed_name_count(), 0u);
}

TEST_F(BuiltInContext, SecurityAndBuildSections) {
  const auto& app = context->configuration.app;
  EXPECT_EQ(app.security.csp, std::string(kPolicy));
  for (const auto* scheme : {shell::kLocalFileScheme, shell::kIpcScheme}) {
    EXPECT_THAT(*app.security.csp, HasSubstr(std::string(" ") + scheme + ": "));
    EXPECT_THAT(*app.security.csp, HasSubstr(std::string("http://") + scheme + ".localhost"));
  }
  EXPECT_EQ(app.security.dev_csp, std::nullopt);
  EXPECT_FALSE(app.security.exemptions.all);
  EXPECT_TRUE(app.security.exemptions.directives.empty());
  EXPECT_EQ(app.security.local_file_scope.allow, (std::vector<std::string>{"$APPDATA", "$CONFIG/CritterPal"}));
  EXPECT_TRUE(app.security.local_file_scope.deny.empty());
  EXPECT_FALSE(app.security.isolated_ipc);
  EXPECT_FALSE(app.security.freeze_prototype);
  EXPECT_TRUE(app.security.extra_headers.empty());
  EXPECT_TRUE(app.private_window_api);
  EXPECT_FALSE(app.global_bridge_object);
  EXPECT_FALSE(app.toolkit_app_id);

  const auto& build = context->configuration.build;
  EXPECT_EQ(build.dev_url.scheme, "http");
  EXPECT_TRUE(build.dev_url.port.has_value());
  EXPECT_EQ(build.dev_url.path, "/");
  EXPECT_EQ(build.frontend_dist, "../dist");
}

TEST(SemanticVersionParse, StrictForm) {
  struct Case {
    const char* text;
    bool valid;
    const char* printed_or_error;
  };
  const Case cases[] = {
      {"0.3.4", true, "0.3.4"},
      {"1.20.300-alpha.1+build.007", true, "1.20.300-alpha.1+build.007"},
      {"1.2.3+001", true, "1.2.3+001"},
      {"1.2", false, "unexpected end of input after minor"},
      {"01.2.3", false, "leading zero in major"},
      {"1.2.3-", false, "empty pre-release"},
      {"1.2.3-01", false, "leading zero in pre-release"},
      {"1.2.3-a..b", false, "empty identifier"},
      {" 1.2.3", false, "unexpected character ' '"},
      {"1.2.3 ", false, "after patch"},
      {"", false, "empty string"},
  };
  for (const auto& c : cases) {
    const auto version = parse_semantic_version(c.text);
    ASSERT_EQ(version.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(version->to_string(), c.printed_or_error);
    } else {
      EXPECT_THAT(version.error(), HasSubstr(c.printed_or_error)) << c.text;
    }
  }
}

// Built-in values with one of them spoiled.
struct SpoiledValues {
  std::string configuration;
  BuiltInValues values;
};

SpoiledValues with_window_field(const char* key, json value) {
  SpoiledValues spoiled{.configuration = {}, .values = builtin_values()};
  json document = json::parse(builtin_values().configuration_json);
  document["app"]["windows"][0][key] = std::move(value);
  spoiled.configuration = document.dump();
  spoiled.values.configuration_json = spoiled.configuration;
  return spoiled;
}

struct SpoiledCase {
  const char* name;
  std::function<SpoiledValues()> make;
  const char* error_part;
};

std::vector<SpoiledCase> spoiled_cases() {
  return {
      {"Version",
       [] {
         SpoiledValues s{.configuration = {}, .values = builtin_values()};
         s.values.package_version = "0.3";
         return s;
       },
       "built-in package version `0.3`: unexpected end of input after minor version number"},
      {"DevUrl",
       [] {
         SpoiledValues s{.configuration = {}, .values = builtin_values()};
         s.values.dev_url = "localhost/1420";
         return s;
       },
       "built-in development page server address `localhost/1420`: relative URL without a base"},
      {"WindowDefinition", [] { return with_window_field("scrollBarStyle", "Default"); },
       "built-in window definition: app.windows[0]: field `scrollBarStyle`: unknown variant `Default`"},
      {"WindowPattern",
       [] {
         SpoiledValues s{.configuration = std::string(builtin_values().allowed_commands_json), .values = builtin_values()};
         const std::string_view good = R"("windows": ["main")";
         const auto at = s.configuration.find(good);
         if (at != std::string::npos) s.configuration.replace(at, good.size(), R"("windows": ["[main")");
         s.values.allowed_commands_json = s.configuration;
         return s;
       },
       "built-in command access table: "},
  };
}

TEST(BuildAppContext, UnparsableValueNamesItsErrorAndTheBuilder) {
  for (const auto& c : spoiled_cases()) {
    const auto spoiled = c.make();
    const auto built = build_app_context(std::make_unique<OnePageAssets>(), spoiled.values);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_THAT(built.error().message, HasSubstr(c.error_part)) << c.name;
    EXPECT_THAT(built.error().location.file_name(), HasSubstr("build_app_context.cpp")) << c.name;
    EXPECT_THAT(built.error().describe(), HasSubstr(c.error_part));
    EXPECT_THAT(built.error().describe(), HasSubstr("build_app_context.cpp:"));
  }
}

std::string g_hook_saw;
void keep_hook_message(std::string_view message) { g_hook_saw = std::string(message); }

TEST(RunContextThread, UnparsableValueIsHandedToTheHookAndReturned) {
  for (const auto& c : spoiled_cases()) {
    const auto spoiled = c.make();
    g_hook_saw.clear();
    set_fatal_error_hook(&keep_hook_message);
    ::testing::internal::CaptureStderr();
    const auto built = run_context_thread(std::make_unique<OnePageAssets>(), spoiled.values);
    const std::string err = ::testing::internal::GetCapturedStderr();
    set_fatal_error_hook(nullptr);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_THAT(built.error(), HasSubstr(c.error_part)) << c.name;
    EXPECT_THAT(g_hook_saw, HasSubstr("build_app_context.cpp")) << c.name;
    EXPECT_THAT(err, HasSubstr("the generated application context failed during creation")) << c.name;
  }
}

TEST(RunContextThread, ReturnsTheBuiltContext) {
  const auto built = run_context_thread(std::make_unique<OnePageAssets>());
  ASSERT_TRUE(built.has_value());
  const auto& context = *built;
  ASSERT_EQ(context.configuration.app.windows.size(), 1u);
  EXPECT_EQ(context.package_info.version.to_string(), "0.3.4");
  ASSERT_NE(context.assets, nullptr);
  EXPECT_TRUE(context.assets->read_asset("/index.html").has_value());
}

}  // namespace
}  // namespace critterpal::app
