// The configuration folder on a throw-away HOME: language, first start, legacy copy, page-supplied names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include <nlohmann/json.hpp>

#include "app/conf/config_files.hpp"
#include "app/conf/config_paths.hpp"
#include "app/conf/default_settings.hpp"
#include "shell/plugins/store_entry_write.hpp"
#include "test_support.hpp"

namespace base = critterpal::base;

using namespace critterpal::app;
namespace fs = std::filesystem;

namespace {

using critterpal::test::env_of;
using critterpal::test::read_file;
using critterpal::test::write_file;

// Writes through `stores`, as the program does.
WriteStoreEntry writer(critterpal::shell::StoreRegistry& stores) {
  // The lambda refers to the registry and does not copy it, so the registry must outlive the
  // writer.
  return [&stores](const base::BeneathPath& file, std::string_view key, nlohmann::json value) {
    return critterpal::shell::write_store_entry(stores, file, key, std::move(value));
  };
}

// A fresh HOME and a log that records "[target] text" lines, for one test.
class ConfFolder : public ::testing::Test {
 protected:
  // With an empty home the paths below would become relative, and the tests would write into the
  // current folder.
  void SetUp() override { ASSERT_FALSE(home_.empty()); }
  base::EnvLookup env(const std::string& lang = "en_US.UTF-8") const { return env_of({{"HOME", home_.string()}, {"LANG", lang}}); }
  fs::path config() const { return home_ / ".config/CritterPal"; }
  fs::path legacy() const { return home_ / ".config/VelbrinPet"; }

  // Must stay above home_, which is initialised from it; members are initialised in the order they
  // are declared.
  critterpal::test::TempFolder temp_{"conf-home"};
  const fs::path home_ = temp_.path();
  critterpal::test::CapturedLog log_;
};

// Compared byte for byte with the file on disk: keys sorted by name, two spaces of indentation, 1
// without a fraction and no newline at the end.
constexpr std::string_view kDefaultSettingsFile = R"({
  "app": {
    "allowAutoStartUp": false,
    "allowPetInteraction": true,
    "allowReminders": true,
    "allowRoaming": true,
    "allowTelemetry": true,
    "anniversary": "",
    "birthday": "",
    "customReminderMins": 0,
    "customReminderText": "",
    "followMouse": false,
    "followMouseGaze": true,
    "homeX": null,
    "hourlyChime": false,
    "language": "auto",
    "lockPosition": false,
    "monitorIndex": 0,
    "nickname": "",
    "personality": "normal",
    "petOpacity": 1,
    "petScale": 0.7,
    "secondSpriteId": null,
    "sfxVolume": 0.6,
    "speakLines": false,
    "theme": "dark",
    "voiceVolume": 0.8,
    "weatherCity": "",
    "windowPerch": false
  }
})";

// Only the first two letters count, in any case, so ZH_TW gives zh. A single letter, an empty or
// unset value and another language give en. So does "zh" followed by an invalid byte, although its
// start would match.
TEST(SystemLanguage, FollowsTheStartOfLang) {
  struct Case {
    std::optional<std::string> lang;
    std::string expected;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "zh"}, {"ZH_TW", "zh"}, {"zh", "zh"},    {"Ja", "ja"},        {"ja_JP.UTF-8", "ja"},
      {"fr_FR.UTF-8", "en"}, {"C", "en"},     {"z", "en"},     {"", "en"},          {std::nullopt, "en"},
      {"zh\xff", "en"},  // not UTF-8
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars{{"HOME", "/home/u"}};
    // Leaves LANG out of the map when the case has none, so unset and empty are tested as separate
    // inputs.
    if (c.lang) vars["LANG"] = *c.lang;
    EXPECT_EQ(system_language(env_of(vars)), c.expected) << c.lang.value_or("<unset>");
  }
}

TEST(DefaultSettings, HoldEveryKeyWithItsDefault) {
  using nlohmann::json;
  const std::vector<std::pair<std::string, json>> expected = {
      {"theme", "dark"},         {"language", "auto"},        {"allowPetInteraction", true},
      {"allowAutoStartUp", false}, {"petScale", 0.7},          {"petOpacity", 1},
      {"lockPosition", false},   {"homeX", nullptr},          {"monitorIndex", 0},
      {"allowRoaming", true},    {"followMouse", false},      {"followMouseGaze", true},
      {"allowReminders", true},  {"personality", "normal"},   {"windowPerch", false},
      {"nickname", ""},          {"birthday", ""},            {"anniversary", ""},
      {"customReminderText", ""}, {"customReminderMins", 0},  {"speakLines", false},
      {"hourlyChime", false},    {"weatherCity", ""},         {"secondSpriteId", nullptr},
      {"voiceVolume", 0.8},      {"sfxVolume", 0.6},          {"allowTelemetry", true},
  };
  // An ordered parse keeps the keys as they stand in the text, so their positions can be checked.
  // A plain json object would sort them and hide a change of order.
  auto parsed = nlohmann::ordered_json::parse(DEFAULT_SETTINGS_TEXT);
  ASSERT_EQ(parsed.size(), expected.size());
  std::size_t i = 0;
  for (auto& [key, value] : parsed.items()) {
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(key, expected[i].first) << "position " << i;
    // This comparison treats 1 and 1.0 as equal, which is why the kind of number needs its own
    // check below.
    EXPECT_EQ(json(value), expected[i].second) << key;
    // 1 and 0.7 keep their kinds: a whole number is written without a fraction.
    EXPECT_EQ(value.is_number_float(), expected[i].second.is_number_float()) << key;
    ++i;
  }
}

// Starts without a configuration folder, so the first call has to create the folder as well as the
// file. Each created file adds one log line, and pets.json starts with an empty list under "app".
TEST_F(ConfFolder, FirstStartCreatesBothFilesInTheStoreLayout) {
  critterpal::shell::StoreRegistry stores;
  ASSERT_FALSE(fs::exists(config()));
  ensure_config_file(writer(stores), "settings.json", env());
  ensure_config_file(writer(stores), "pets.json", env());
  EXPECT_EQ(read_file(config() / "settings.json"), kDefaultSettingsFile);
  EXPECT_EQ(read_file(config() / "pets.json"), "{\n  \"app\": []\n}");
  EXPECT_EQ(log_.str(),
            "[critterpal::app::conf] Create default config file: settings.json\n"
            "[critterpal::app::conf] Create default config file: pets.json\n");
  // The store the pages get is the very object that wrote the defaults.
  auto shared = stores.find(config() / "settings.json");
  // Finding the store here shows that the write went through the registry. A file written around
  // it would leave later readers with a separate copy.
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->get("app")->at("theme"), "dark");
  // Other names are none of this function's business.
  ensure_config_file(writer(stores), "auth.json", env());
  EXPECT_FALSE(fs::exists(config() / "auth.json"));
}

// Presence alone protects the file: empty, broken and wrongly shaped contents are kept just like
// valid ones, so a user's damaged file is not lost to the defaults.
TEST_F(ConfFolder, AnExistingSettingsFileIsNeverReplaced) {
  for (std::string_view content : {"", "{broken", "[]", "{\"app\": {\"theme\": \"light\"}}\n"}) {
    write_file(config() / "settings.json", content);
    // A new registry for each round, so that no store from the previous content is still loaded.
    critterpal::shell::StoreRegistry stores;
    ensure_config_file(writer(stores), "settings.json", env());
    EXPECT_EQ(read_file(config() / "settings.json"), content);
  }
  EXPECT_EQ(log_.str(), "");
}

// A rewrite needs all of these at once: settings.json, a Chinese LANG, text that parses, and an
// app object whose language is exactly "en". Otherwise the bytes are copied as they are, so "EN",
// a string under app, broken JSON or a byte order mark all come through unchanged.
TEST_F(ConfFolder, LegacyCopyRewritesOnlyAnEnglishLanguageOnAChineseSystem) {
  const std::string legacy_en = "{\n    \"app\": {\"theme\": \"light\", \"language\": \"en\"},\n    \"extra\": 1\n}\n";
  // The rewritten form shows a full parse and write: "en" has become "auto", the keys are sorted,
  // four spaces have become two and the last newline is gone. The unrelated "extra" member
  // survives.
  const std::string rewritten =
      "{\n  \"app\": {\n    \"language\": \"auto\",\n    \"theme\": \"light\"\n  },\n  \"extra\": 1\n}";
  struct Case {
    std::string name, lang, legacy_text, expected;
  };
  const Case cases[] = {
      {"settings.json", "zh_CN.UTF-8", legacy_en, rewritten},
      {"settings.json", "zh_CN.UTF-8", "{\"app\": {\"language\": \"zh\"}}", "{\"app\": {\"language\": \"zh\"}}"},
      {"settings.json", "zh_CN.UTF-8", "{\"app\": {\"language\": \"EN\"}}", "{\"app\": {\"language\": \"EN\"}}"},
      {"settings.json", "zh_CN.UTF-8", "{\"app\": \"en\"}", "{\"app\": \"en\"}"},
      {"settings.json", "en_US.UTF-8", legacy_en, legacy_en},
      {"settings.json", "zh_CN.UTF-8", "{not json", "{not json"},
      {"settings.json", "zh_CN.UTF-8", "\xEF\xBB\xBF" + legacy_en, "\xEF\xBB\xBF" + legacy_en},
      {"pets.json", "zh_CN.UTF-8", legacy_en, legacy_en},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.lang + " " + c.legacy_text);
    // Removes the result of the previous case. Several cases share a file name, and a file already
    // in place would count as present and not be migrated again.
    fs::remove_all(config());
    log_.clear();
    write_file(legacy() / c.name, c.legacy_text);
    // Sets owner-only access on the source, so the permission check below has a known value
    // whatever the umask of the test run.
    fs::permissions(legacy() / c.name, fs::perms::owner_read | fs::perms::owner_write);

    // Asking for the path is what triggers the migration; there is no separate call for it.
    std::string path = config_file_path(c.name, env(c.lang));
    EXPECT_EQ(path, (config() / c.name).string());
    EXPECT_EQ(read_file(path), c.expected);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The old file must remain untouched, since this is a copy and not a move.
    EXPECT_EQ(read_file(legacy() / c.name), c.legacy_text);
    EXPECT_EQ(log_.str(), "[critterpal::app::conf] Migrated legacy config " + (legacy() / c.name).string() + " to " +
                              path + "\n");

    // The migrated file counts as present: no defaults are written over it.
    critterpal::shell::StoreRegistry stores;
    ensure_config_file(writer(stores), c.name, env(c.lang));
    EXPECT_EQ(read_file(path), c.expected);
    EXPECT_THAT(log_.str(), ::testing::Not(::testing::HasSubstr("Create default")));
  }
}

// A folder stands where a file is expected, so the copy fails. The caller still gets the usual
// path, and the second round shows that the failure is not remembered: the attempt and its message
// come again.
TEST_F(ConfFolder, ALegacyFolderFailsToMigrateEveryTimeButThePathComesBack) {
  fs::create_directories(legacy() / "cards");
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    std::string path = config_file_path("cards", env());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(path, (config() / "cards").string());
    // Only the start and the final newline are fixed, because the reason in between may differ
    // from system to system.
    EXPECT_THAT(err, ::testing::StartsWith("Error migrating legacy config " + (legacy() / "cards").string() + " to " +
                                           path + ": "));
    EXPECT_THAT(err, ::testing::EndsWith("\n"));
  }
  // A failed attempt leaves nothing behind at the destination, and its message goes to stderr, not
  // to the log.
  EXPECT_FALSE(fs::exists(config() / "cards"));
  EXPECT_EQ(log_.str(), "");
}

// Backslashes count as separators, so a\..\..\x is refused like a/../../x. Only a whole ".." part
// is refused, which lets "..hidden" through, and "a/.." is refused even though it would end up in
// the folder itself.
TEST_F(ConfFolder, PageSuppliedNamesStayInsideTheFolder) {
  const std::string dir = config().string();
  struct Case {
    std::string name;
    std::optional<std::string> expected;  // nothing = refused
  };
  // Accepted names are joined as text and not tidied: "" gives the folder with a trailing slash,
  // and "./a" keeps its dot. The last case passes its length of 3, because the literal would
  // otherwise end at the zero byte.
  const Case cases[] = {
      {"", dir + "/"},
      {"cards", dir + "/cards"},
      {"settings.json", dir + "/settings.json"},
      {"sub\\x.json", dir + "/sub/x.json"},
      {"..hidden", dir + "/..hidden"},
      {"./a", dir + "/./a"},
      {"/etc/passwd", std::nullopt},
      {"\\etc\\passwd", std::nullopt},
      {"..", std::nullopt},
      {"../VelbrinPet/settings.json", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"a/..", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = combine_config_path(c.name, env());
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value()) << c.name << " gave " << *got;
      // A refusal must carry some message, but its wording is left open.
      EXPECT_FALSE(got.error().empty());
    }
  }
}

}  // namespace
