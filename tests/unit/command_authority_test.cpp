// The access check every page request passes, the built-in allow table, and the label globs.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "shell/bridge/command_authority.hpp"
#include "shell/bridge/glob_pattern.hpp"
#include "test_support.hpp"

namespace critterpal::shell {
namespace {

const CommandAuthority& builtin_authority() {
  static const CommandAuthority authority = [] {
    auto built = build_command_authority();
    if (!built) ADD_FAILURE() << built.error();
    return built ? std::move(*built) : CommandAuthority{};
  }();
  return authority;
}

constexpr const char* kOwnPage = "critterpal://localhost/";
constexpr const char* kSettingPage = "critterpal://localhost/setting";

using test::page_caller;

// Expected outcome: a route, or the refusal text (empty route).
struct GateCase {
  const char* name;
  const char* window;
  const char* url;
  std::variant<PluginCommandRoute, OwnCommandRoute, std::string> expect;
};

std::string refused(const char* name) { return command_not_allowed_text(name); }

TEST(CommandGate, DecidesEveryRequestByNameWindowAndOrigin) {
  const std::vector<GateCase> cases = {
      {"plugin:store|get", "main", kOwnPage, PluginCommandRoute{"store", "get"}},
      {"plugin:store|get", "setting", kSettingPage, PluginCommandRoute{"store", "get"}},
      {"plugin:fs|read", "main", kOwnPage, refused("plugin:fs|read")},
      {"plugin:fs|seek", "main", kOwnPage, refused("plugin:fs|seek")},
      {"plugin:fs|fstat", "setting", kSettingPage, refused("plugin:fs|fstat")},
      {"plugin:fs|ftruncate", "setting", kSettingPage, refused("plugin:fs|ftruncate")},
      {"plugin:fs|write", "main", kOwnPage, PluginCommandRoute{"fs", "write"}},
      {"plugin:resources|close", "setting", kSettingPage, PluginCommandRoute{"resources", "close"}},
      {"plugin:tray|set_tooltip", "setting", kSettingPage, PluginCommandRoute{"tray", "set_tooltip"}},
      {"plugin:menu|popup", "main", kOwnPage, PluginCommandRoute{"menu", "popup"}},
      {"plugin:window|create", "main", kOwnPage, PluginCommandRoute{"window", "create"}},
      {"plugin:fs|write_text_file", "main", kOwnPage, refused("plugin:fs|write_text_file")},
      {"plugin:window|set_title", "setting", kSettingPage, refused("plugin:window|set_title")},
      {"plugin:webview|set_webview_zoom", "main", kOwnPage, refused("plugin:webview|set_webview_zoom")},
      // Window labels compare whole and by case.
      {"plugin:window|hide", "main", kOwnPage, PluginCommandRoute{"window", "hide"}},
      {"plugin:window|hide", "Main", kOwnPage, refused("plugin:window|hide")},
      {"plugin:window|hide", "main2", kOwnPage, refused("plugin:window|hide")},
      {"plugin:store|get", "created-by-page", kOwnPage, refused("plugin:store|get")},
      {"get_mouse_position", "created-by-page", kOwnPage, OwnCommandRoute{"get_mouse_position"}},
      // Only the application's own pages count, for own commands too.
      {"plugin:store|get", "main", "https://example.com/", refused("plugin:store|get")},
      {"get_mouse_position", "main", "https://example.com/", refused("get_mouse_position")},
      {"get_mouse_position", "main", "cpfile://localhost/home/u/.local/share/x.html", refused("get_mouse_position")},
      {"plugin:store|get", "main", "cpfile://localhost/tmp/page.html", refused("plugin:store|get")},
      {"plugin:store|get", "main", "cpipc://localhost/", refused("plugin:store|get")},
      {"plugin:store|get", "main", "critterpal://evil.example/", refused("plugin:store|get")},
      {"plugin:store|get", "main", "critterpal://localhost:8080/", refused("plugin:store|get")},
      {"plugin:store|get", "main", "http://localhost:1420/", refused("plugin:store|get")},
      {"get_mouse_position", "main", "about:blank", refused("get_mouse_position")},
      {"get_mouse_position", "main", "", refused("get_mouse_position")},
      // Names compare whole and by exact bytes.
      {"plugin:nowhere|get", "main", kOwnPage, refused("plugin:nowhere|get")},
      {"plugin:store", "main", kOwnPage, refused("plugin:store")},
      {"plugin:", "main", kOwnPage, refused("plugin:")},
      {"plugin:Store|get", "main", kOwnPage, refused("plugin:Store|get")},
      {"plugin:store|Get", "main", kOwnPage, refused("plugin:store|Get")},
      {"plugin:store|get ", "main", kOwnPage, refused("plugin:store|get ")},
      {"Plugin:store|get", "main", kOwnPage, OwnCommandRoute{"Plugin:store|get"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.window + " at " + c.url);
    const auto decision = gate_command(builtin_authority(), c.name, page_caller(c.window, c.url));
    if (const auto* text = std::get_if<std::string>(&c.expect)) {
      ASSERT_FALSE(decision.has_value());
      EXPECT_EQ(decision.error(), *text);
    } else if (const auto* plugin = std::get_if<PluginCommandRoute>(&c.expect)) {
      ASSERT_TRUE(decision.has_value()) << decision.error();
      EXPECT_EQ(decision->route, CommandRoute(*plugin));
      EXPECT_FALSE(decision->entries.empty());
      EXPECT_TRUE(decision->origin.is_local());
    } else {
      ASSERT_TRUE(decision.has_value()) << decision.error();
      EXPECT_EQ(decision->route, CommandRoute(std::get<OwnCommandRoute>(c.expect)));
      EXPECT_TRUE(decision->entries.empty());
    }
  }
  EXPECT_EQ(refused("plugin:fs|read"), "Command plugin:fs|read not allowed by ACL");
}

TEST(CommandGate, NotFoundTextNamesOwnCommandOrPluginCommand) {
  EXPECT_EQ(command_not_found_text(split_command_name("Plugin:store|get")), "Command Plugin:store|get not found");
  EXPECT_EQ(command_not_found_text(split_command_name("plugin:store|reload")), "Command reload not found");
  EXPECT_EQ(command_not_found_text("no_such_command"), "Command no_such_command not found");
}

TEST(CommandGate, SplitsNamesAtPrefixAndBars) {
  const std::vector<std::pair<const char*, CommandRoute>> cases = {
      {"plugin:store|get", PluginCommandRoute{"store", "get"}},
      {"plugin:fs|read_text_file|extra", PluginCommandRoute{"fs", "read_text_file"}},
      {"plugin:store", PluginCommandRoute{"store", ""}},
      {"plugin:", PluginCommandRoute{"", ""}},
      {"plugin:|get", PluginCommandRoute{"", "get"}},
      {"plugin:store|", PluginCommandRoute{"store", ""}},
      {"Plugin:store|get", OwnCommandRoute{"Plugin:store|get"}},
      {"plugin", OwnCommandRoute{"plugin"}},
      {"get_mouse_position", OwnCommandRoute{"get_mouse_position"}},
  };
  for (const auto& [name, route] : cases) EXPECT_EQ(split_command_name(name), route) << name;
}

TEST(CommandGate, AppCommandsCheckedMakesOwnCommandsNeedAnEntry) {
  auto authority = parse_command_authority(R"({"app_commands_checked": true,
      "commands": {"set_click_through": [{"windows": ["main"], "origin": "local"}]}})");
  ASSERT_TRUE(authority.has_value()) << authority.error();
  EXPECT_TRUE(gate_command(*authority, "set_click_through", page_caller("main")).has_value());
  EXPECT_EQ(gate_command(*authority, "get_mouse_position", page_caller("main")).error(),
            "Command get_mouse_position not allowed by ACL");
}

TEST(AllowTable, HoldsEveryNameWithItsEntries) {
  const auto& authority = builtin_authority();
  EXPECT_EQ(authority.allowed_name_count(), 137u);
  EXPECT_EQ(authority.allowed_entry_count(), 240u);
  EXPECT_TRUE(authority.deny_table().empty());
  EXPECT_FALSE(authority.app_commands_checked());

  std::map<std::string, std::pair<int, int>> per_plugin;  // plugin -> names, entries
  for (const auto& [name, entries] : authority.allow_table()) {
    SCOPED_TRACE(name);
    const auto route = split_command_name(name);
    ASSERT_TRUE(std::holds_alternative<PluginCommandRoute>(route));
    ASSERT_GE(entries.size(), 1u);
    ASSERT_LE(entries.size(), 3u);
    auto& counts = per_plugin[std::get<PluginCommandRoute>(route).plugin];
    counts.first += 1;
    counts.second += static_cast<int>(entries.size());
    for (const auto& entry : entries) {
      ASSERT_EQ(entry.window_patterns.size(), 2u);
      EXPECT_EQ(entry.window_patterns[0].text(), "main");
      EXPECT_EQ(entry.window_patterns[1].text(), "setting");
      EXPECT_TRUE(entry.webview_patterns.empty());
      EXPECT_EQ(entry.origin.kind, OriginKind::Local);
      EXPECT_FALSE(entry.scope_key.has_value());
    }
  }
  const std::map<std::string, std::pair<int, int>> expected = {
      {"app", {8, 17}},     {"autostart", {3, 6}}, {"credentials", {3, 3}}, {"event", {4, 11}},     {"fs", {9, 9}},
      {"image", {5, 5}},    {"log", {1, 1}},       {"menu", {22, 44}},     {"path", {8, 16}},
      {"resources", {1, 2}}, {"store", {14, 14}},  {"tray", {12, 24}},     {"updater", {4, 4}},
      {"webview", {4, 10}}, {"window", {39, 74}},
  };
  EXPECT_EQ(per_plugin, expected);

  const std::vector<std::pair<const char*, std::size_t>> worked = {
      {"plugin:app|version", 3}, {"plugin:window|theme", 3}, {"plugin:fs|open", 1}, {"plugin:image|new", 1},
      {"plugin:event|emit_to", 2}, {"plugin:window|get_all_windows", 2}, {"plugin:window|close", 1}};
  for (const auto& [name, count] : worked) {
    const auto entries = authority.check_command_access(name, "setting", "setting", RequestOrigin::local());
    ASSERT_TRUE(entries.has_value()) << name;
    EXPECT_EQ(entries->size(), count) << name;
  }
}

TEST(AllowTable, OneEntryPerNameChangesNoDecision) {
  const auto& full = builtin_authority();
  AuthorityTables single;
  for (const auto& [name, entries] : full.allow_table()) single.allow_table.emplace(name, std::vector{entries.front()});
  const CommandAuthority reduced(std::move(single));
  const std::vector<RequestOrigin> origins = {RequestOrigin::local(), RequestOrigin::remote("https://example.com/")};
  for (const auto& [name, entries] : full.allow_table()) {
    for (const char* label : {"main", "setting", "Setting", "other", ""}) {
      for (const auto& origin : origins) {
        EXPECT_EQ(full.check_command_access(name, label, label, origin).has_value(),
                  reduced.check_command_access(name, label, label, origin).has_value())
            << name << " " << label;
      }
    }
  }
}

TEST(AllowTable, CarriesTheFileScopeForThePlugin) {
  const auto& authority = builtin_authority();
  const auto fs = authority.plugin_scope("fs");
  EXPECT_EQ(scope_path_patterns(fs.allow_list),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/CritterPal", "$CONFIG/CritterPal/**"}));
  for (const auto& value : fs.allow_list) EXPECT_EQ(value.size(), 1u) << value.dump();
  EXPECT_TRUE(fs.deny_list.empty());
  EXPECT_EQ(authority.plugin_scope("store"), AccessScope{});
  EXPECT_EQ(authority.plugin_scope(kAppCommandScopeKey), AccessScope{});
}

TEST(AllowTable, MovedAuthorityKeepsItsRulesAndTheSourceRefusesAll) {
  auto built = build_command_authority();
  ASSERT_TRUE(built.has_value()) << built.error();
  CommandAuthority moved(std::move(*built));
  EXPECT_TRUE(gate_command(moved, "plugin:store|get", page_caller("main")).has_value());
  EXPECT_FALSE(gate_command(*built, "plugin:store|get", page_caller("main")).has_value());
  EXPECT_EQ(built->allowed_name_count(), 0u);
}

TEST(AuthorityData, RefusesTablesThatDoNotCompile) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"commands": {"plugin:store|get": [{"windows": ["main", "set[ting"]}]}})", "`set[ting`"},
      {R"({"commands": {"plugin:store|get": [{"windows": ["main"]}, {"windows": ["***"]}]}})", "`plugin:store|get` entry 2"},
      {R"({"commands": {"plugin:store|get": [{"windows": ["main"], "webviews": [""]}]}})", "empty"},
      {R"({"commands": {"plugin:store|get": []}})", "non-empty list"},
      {R"({"commands": {"plugin:store|get": [{"windows": "main"}]}})", "not a list"},
      {R"({"commands": {"plugin:store|get": [{"windows": ["main"], "origin": "remote"}]}})", "origin"},
      {R"({"commands": {"plugin:store|get": [{"window": ["main"]}]}})", "unknown key `window`"},
      {R"({"commands": {}, "extra": 1})", "unknown key `extra`"},
      {R"({"commands": {"a": [{}], "a": [{}]}})", "command access table"},
      {R"(["commands"])", "not a JSON object"},
      {"{", "command access table"},
  };
  for (const auto& [text, fragment] : cases) {
    const auto parsed = parse_command_authority(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().find(fragment), std::string::npos) << parsed.error();
  }
}

TEST(AuthorityData, RemoteEntryAdmitsMatchingPagesOnlyAndDenyTableWins) {
  auto authority = parse_command_authority(R"({
      "commands": {"plugin:log|log": [{"windows": ["*"], "origin": {"remote": "https://docs.example/**"}}],
                   "plugin:store|get": [{"webviews": ["panel-?"]}]},
      "denied_commands": {"plugin:store|get": [{"origin": "local"}]}})");
  ASSERT_TRUE(authority.has_value()) << authority.error();
  EXPECT_TRUE(authority->check_command_access("plugin:log|log", "any", "any",
                                              RequestOrigin::remote("https://docs.example/a/b")));
  EXPECT_FALSE(authority->check_command_access("plugin:log|log", "any", "any",
                                               RequestOrigin::remote("https://docs.example.org/")));
  EXPECT_FALSE(authority->check_command_access("plugin:log|log", "any", "any", RequestOrigin::local()));
  EXPECT_FALSE(authority->check_command_access("plugin:store|get", "main", "panel-1", RequestOrigin::local()));
}

TEST(RequestOrigins, OnlyThePageOriginIsLocal) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"critterpal://localhost/", true},         {"critterpal://localhost/setting", true},
      {"critterpal://localhost", true},          {"CritterPal://LocalHost/setting?x=1#y", true},
      {"critterpal://localhost:1/", false},      {"critterpal://user@localhost/", false},
      {"critterpal://other/", false},            {"critterpal:/localhost/", false},
      {"cpfile://localhost/tmp/a.html", false},  {"cpipc://localhost/cmd", false},
      {"https://localhost/", false},             {"file:///tmp/index.html", false},
      {"about:blank", false},                    {"", false},
      {"/setting", false},
  };
  for (const auto& [url, local] : cases) {
    const auto origin = classify_origin(url);
    EXPECT_EQ(origin.is_local(), local) << url;
    if (!local) {
      EXPECT_EQ(origin.url, url);
    }
  }
}

TEST(GlobPatterns, MatchWholeLabelsCaseSensitively) {
  const std::vector<std::tuple<const char*, const char*, bool>> cases = {
      {"main", "main", true},         {"main", "Main", false},       {"main", "main2", false},
      {"main", "mai", false},         {"main", "", false},           {"setting", "setting ", false},
      {"win-*", "win-1", true},       {"win-*", "win-", true},       {"win-*", "win-a/b", false},
      {"*", "", true},                {"a*b*c", "axxbyyc", true},    {"a*b*c", "abcx", false},
      {"**", "a/b/c", true},          {"a/**", "a/b/c", true},       {"a/**", "a", false},
      {"?", "x", true},               {"?", "", false},              {"?", "/", false},
      {"?", "\xC3\xA9", true},        {"[abc]", "b", true},          {"[!abc]", "b", false},
      {"[^abc]", "d", true},          {"[a-z]x", "qx", true},        {"[a-z]", "Q", false},
      {"[-a]", "-", true},            {"[a\\]]", "]", true},         {"\\*", "*", true},
      {"\\*", "a", false},            {"panel-?", "panel-10", false}, {"\xFF?", "\xFFz", true},
  };
  for (const auto& [pattern, text, expect] : cases) {
    const auto compiled = GlobPattern::compile(pattern);
    ASSERT_TRUE(compiled.has_value()) << pattern << ": " << compiled.error();
    EXPECT_EQ(compiled->matches(text), expect) << pattern << " vs " << text;
    EXPECT_EQ(compiled->text(), pattern);
  }
}

TEST(GlobPatterns, ReportCompileErrorsNamingThePattern) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "empty"},          {"a***", "three or more stars"}, {"ma[in", "not closed"},
      {"[]", "empty"},        {"[z-a]", "backwards"},          {"main\\", "escape"},
  };
  for (const auto& [pattern, why] : cases) {
    const auto compiled = GlobPattern::compile(pattern);
    ASSERT_FALSE(compiled.has_value()) << pattern;
    EXPECT_NE(compiled.error().find("`" + std::string(pattern) + "`"), std::string::npos) << compiled.error();
    EXPECT_NE(compiled.error().find(why), std::string::npos) << compiled.error();
  }
}

}  // namespace
}  // namespace critterpal::shell
