// The host's reading of settings.json and the windows it builds from it.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/conf/host_settings.hpp"
#include "app/conf/settings_file.hpp"
#include "app/conf/telemetry_switch.hpp"
#include "app/context/app_context.hpp"
#include "app/context/builtin_config_decoder.hpp"
#include "shared/default_settings_text.hpp"
#include "app/utils/window_options.hpp"
#include "shell/plugins/key_value_store.hpp"
#include "test_support.hpp"

namespace base = critterpal::base;

using namespace critterpal::app;

namespace {

base::EnvLookup lang_env(std::string lang) {
  return critterpal::test::env_of({{"LANG", std::move(lang)}, {"HOME", "/nonexistent-home"}});
}

TEST(HostSettings, ReadsTheFourValuesWithTheirFallbacks) {
  struct Case {
    std::string text, lang;
    std::string theme, language;
    bool above_taskbar, interaction;
  };
  const Case cases[] = {
      {R"({"app":{"language":"auto"}})", "ja_JP.UTF-8", "dark", "ja", false, true},
      {R"({"app":{"language":""}})", "zh_CN.UTF-8", "dark", "zh", false, true},
      {R"({"app":{"language":7}})", "C", "dark", "en", false, true},
      {R"({"app":{"language":"fr","theme":""}})", "C", "", "fr", false, true},
      {R"({"app":{"language":"zh-CN","theme":3}})", "C", "dark", "zh-CN", false, true},
      {R"({"app":{"allowPetInteraction":"false","allowPetAboveTaskbar":true}})", "C", "dark", "en", true, true},
      {R"({"app":{"allowPetInteraction":false,"theme":"light"}})", "C", "light", "en", false, false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" R"({"app":{"theme":"light"}})", "C", "light", "en", false, true},
      {R"({"app":null})", "C", "dark", "en", false, true},
      {R"([1,2])", "C", "dark", "en", false, true},
      {R"(5)", "C", "dark", "en", false, true},
      {R"({"app": {"theme": )", "ja", "dark", "ja", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HostSettings s = host_settings_from_text(c.text, lang_env(c.lang));
    EXPECT_EQ(s.theme, c.theme);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.allow_pet_above_taskbar, c.above_taskbar);
    EXPECT_EQ(s.allow_pet_interaction, c.interaction);
  }
}

TEST(HostSettings, EveryReaderTakesTheFileUnderTheOneSizeAndDepthRuleOfThePages) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // {"app":{..., "x": <n>}} is n + 2 deep.
  const std::string at_limit = R"({"app":{"theme":"light","allowTelemetry":false,"x":)" +
                               nested(generated::kSettingsMaxDepth - 2) + "}}";
  const std::string beyond = R"({"app":{"theme":"light","allowTelemetry":false,"x":)" + nested(20000) + "}}";
  EXPECT_EQ(host_settings_from_text(at_limit, lang_env("C")).theme, "light");
  EXPECT_FALSE(telemetry_allowed_in(at_limit));
  EXPECT_EQ(host_settings_from_text(beyond, lang_env("C")).theme, "dark");
  EXPECT_TRUE(telemetry_allowed_in(beyond)) << "a broken file allows reports, as the default does";

  critterpal::test::TempFolder folder{"settings-size"};
  const auto file = folder.path() / "settings.json";
  critterpal::test::write_file(file, R"({"app":{"pad":")" + std::string(generated::kSettingsFileMaxBytes, 'x') + R"("}})");
  auto read = read_settings_file(file);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("larger than " + std::to_string(generated::kSettingsFileMaxBytes) + " bytes"),
            std::string::npos) << read.error();
}

TEST(SettingsDocument, EveryReaderOfAConfigurationFileTakesItUnderOneRule) {
  const std::string bom = "\xEF\xBB\xBF";
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  enum class Outcome { Read, Missing, Unreadable, Broken };
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // nothing: no file
    LeadingMarks marks;
    Outcome outcome;
  };
  const Case cases[] = {
      {"plain", R"({"app":{}})", LeadingMarks::Dropped, Outcome::Read},
      {"plain, read as written", R"({"app":{}})", LeadingMarks::Kept, Outcome::Read},
      {"one mark", bom + R"({"app":{}})", LeadingMarks::Dropped, Outcome::Read},
      {"three marks", bom + bom + bom + R"({"app":{}})", LeadingMarks::Dropped, Outcome::Read},
      {"one mark, read as written", bom + R"({"app":{}})", LeadingMarks::Kept, Outcome::Broken},
      {"missing", std::nullopt, LeadingMarks::Dropped, Outcome::Missing},
      {"not UTF-8", "{\"app\":\"\xFF\"}", LeadingMarks::Dropped, Outcome::Unreadable},
      {"over the size", R"({"pad":")" + std::string(generated::kSettingsFileMaxBytes, 'x') + R"("})",
       LeadingMarks::Dropped, Outcome::Unreadable},
      {"at the depth", nested(generated::kSettingsMaxDepth), LeadingMarks::Kept, Outcome::Read},
      {"beyond the depth", nested(generated::kSettingsMaxDepth + 1), LeadingMarks::Dropped, Outcome::Broken},
      {"not JSON", R"({"app":)", LeadingMarks::Dropped, Outcome::Broken},
  };
  critterpal::test::TempFolder folder{"settings-document"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / (c.name + ".json");
    if (c.bytes) critterpal::test::write_file(file, *c.bytes);
    const auto read = read_settings_document(file, c.marks);
    const Outcome got = read ? (*read ? Outcome::Read : Outcome::Missing)
                             : (read.error().unreadable ? Outcome::Unreadable : Outcome::Broken);
    EXPECT_EQ(got, c.outcome) << (read ? std::string() : read.error().message);
  }
}

TEST(SettingsDocument, TheHostsReaderAndTheStoreTakeEveryFileAlike) {
  const std::string bom = "\xEF\xBB\xBF";
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string texts[] = {
      R"({"app":{"theme":"light"}})",
      // A page writes a lone surrogate as it holds it; both read it as U+FFFD.
      R"({"app":{"theme":"light","nickname":"Mia\ud800"}})",
      bom + bom + bom + R"({"app":{"theme":"light"}})",
      R"({"app":{"x":)" + nested(generated::kSettingsMaxDepth - 1) + "}}",
      R"({"app":{"x":)" + nested(generated::kSettingsMaxDepth - 2) + "}}",
      R"({"app":{"theme":)",
      R"({"app":{"n":1e400}})",
      std::string("{\"app\":{}}\0x", 11),
  };
  critterpal::test::TempFolder folder{"settings-alike"};
  int n = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto file = folder.path() / ("settings-" + std::to_string(n++) + ".json");
    critterpal::test::write_file(file, text);
    const auto host = read_settings_document(file);
    critterpal::shell::KeyValueStore store(file);
    const auto loaded = store.load();
    ASSERT_EQ(host.has_value(), loaded.has_value()) << (host ? loaded.error() : host.error().message);
    if (host) {
      EXPECT_EQ((**host)["app"], store.get("app").value_or(nullptr));
    }
  }
  EXPECT_EQ(host_settings_from_text(R"({"app":{"theme":"light","nickname":"Mia\ud800"}})", lang_env("C")).theme, "light");
}

TEST(SettingWindowOptions, TitleAndThemeFollowTheSettings) {
  struct Case {
    std::string language, theme;
    std::string title;
    critterpal::shell::Theme expected_theme;
  };
  using critterpal::shell::Theme;
  const Case cases[] = {
      {"zh-CN", "dark", "CritterPal设置", Theme::Dark},
      {"zh", "Dark", "CritterPal设置", Theme::Light},
      {"ja", "light", "CritterPal Settings", Theme::Light},
      {"z", "", "CritterPal Settings", Theme::Light},
      {"ZH", "dark", "CritterPal Settings", Theme::Dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + "/" + c.theme);
    const auto w = setting_window_options(HostSettings{c.theme, c.language, false, true});
    EXPECT_EQ(w.label, "setting");
    EXPECT_EQ(w.title, c.title);
    EXPECT_EQ(w.theme, c.expected_theme);
    EXPECT_EQ(std::get<critterpal::shell::AppPageUrl>(w.url).path, "/setting");
    EXPECT_EQ(w.width, 1000);
    EXPECT_EQ(w.height, 650);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.resizable);
    EXPECT_FALSE(w.always_on_top);
  }
  // The overlay is rebuilt from the configured "main", the one definition of it.
  const auto configured = decode_windows(nlohmann::json::parse(builtin_values().configuration_json)).value();
  const auto main = main_window_options(configured).value();
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
}

TEST(WindowOptions, TheRebuiltOverlayIsTheConfiguredOneListedInTheTaskbar) {
  const auto configured = decode_windows(nlohmann::json::parse(builtin_values().configuration_json)).value();
  auto rebuilt = main_window_options(configured).value();
  EXPECT_TRUE(configured.front().skip_taskbar);
  rebuilt.skip_taskbar = true;
  EXPECT_EQ(rebuilt, configured.front());
  critterpal::shell::WindowConfig other;
  other.label = "setting";
  EXPECT_EQ(main_window_options({other}).error(), "the configuration defines no window \"main\"");
}

}  // namespace
