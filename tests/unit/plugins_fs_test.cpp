// The file-access and path plugins against real files on a throw-away home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/plugins/fs_plugin.hpp"
#include "shell/plugins/path_plugin.hpp"
#include "shell/plugins/scoped_path.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::shell;
using nlohmann::json;

namespace {

using critterpal::test::call;
using critterpal::test::error_of;
using critterpal::test::read_file;
using critterpal::test::write_file;

// GoogleTest builds a new fixture object for each test, so a test may change or delete these files
// without affecting the next one.
class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty home the paths below would be relative, and the files would land in the
    // working directory. A fatal failure here also keeps the test body from running.
    ASSERT_FALSE(home_.empty());
    // The cache folder is moved by the environment to home_/cache, away from the usual .cache, so
    // the directory test can tell that the variable is honoured.
    dirs_ = make_base_directories(home_, home_ / ".config", home_ / ".config/CritterPal",
                                  home_ / ".local/share/com.critterpal.desktop",
                                  critterpal::test::env_of({{"XDG_CACHE_HOME", (home_ / "cache").string()}}));
    fs::create_directories(dirs_.config_dir / "cards");
    fs::create_directories(dirs_.config_dir / ".git");
    fs::create_directories(dirs_.app_data_dir / "sprite-cache");
    // This neighbour's name starts with the allowed folder's name, so a scope check that compared
    // plain string prefixes would wrongly let it through.
    fs::create_directories(dirs_.config_base / "CritterPalX");
    fs::create_directories(home_ / "outside");
    write_file(dirs_.config_dir / "settings.json", "\xEF\xBB\xBF{\"app\":{}}\xFF");
    write_file(dirs_.config_dir / ".secret", "s");
    write_file(dirs_.config_dir / ".git/config", "g");
    write_file(dirs_.config_dir / "my card.png", "card");
    write_file(dirs_.config_base / "other.json", "o");
    write_file(dirs_.config_base / "CritterPalX/a.json", "x");
    write_file(home_ / "outside/target.txt", "outside");
    // These three links lie inside the scope but lead out of it. The last one's target does not
    // exist, so a check that resolves existing targets alone would miss it.
    fs::create_symlink(home_ / "outside/target.txt", dirs_.config_dir / "link-out.txt");
    fs::create_directory_symlink(home_ / "outside", dirs_.config_dir / "dir-out");
    fs::create_symlink(home_ / "outside/missing.txt", dirs_.config_dir / "dangling-out.txt");
    // Both ends of this link are allowed. It makes cards-link/.. ambiguous: by its text that is
    // the app data folder, but followed on disk it is the config folder.
    fs::create_symlink(dirs_.config_dir / "cards", dirs_.app_data_dir / "cards-link");
    plugin_ = std::make_unique<FsPlugin>(
        make_scoped_path_resolver(dirs_, {"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/CritterPal", "$CONFIG/CritterPal/**"}),
        pool_);
  }
  // Releases the plugin while the pool it was built with and the folder it works on still exist.
  void TearDown() override { plugin_.reset(); }

  critterpal::test::TempFolder temp_{"cp-fs"};
  // Initialised from temp_, so it has to stay declared after it.
  const fs::path home_ = temp_.path();
  BaseDirectories dirs_;
  base::WorkerPool pool_{2};
  std::unique_ptr<FsPlugin> plugin_;
};

// A refusal quotes the path as asked for, joined to its base folder but with links left
// unresolved: link-out.txt is reported under its own name, and its target stays out of the
// message. The empty path joined to Home therefore shows as the home folder with a trailing slash.
TEST_F(FsPluginTest, ReadsOnlyInsideTheScope) {
  const std::string cfg = dirs_.config_dir.string(), base = dirs_.config_base.string();
  struct Case {
    std::string path;
    std::optional<std::string> base_dir;
    std::string expected;  // the text read, or the whole error text
    bool ok;
  };
  // A file URL is accepted with no host or with localhost, and %20 is decoded to a space; another
  // host is refused like a web address. Names starting with a dot are refused even inside the
  // scope, both as a file and as a folder on the way.
  const Case cases[] = {
      {cfg + "/settings.json", {}, "{\"app\":{}}\xEF\xBF\xBD", true},  // one BOM dropped, bad byte replaced
      {"file://" + cfg + "/my%20card.png", {}, "card", true},
      {"file://localhost" + cfg + "/my%20card.png", {}, "card", true},
      {"cards-link/../settings.json", "AppData", std::string(kTraversalRefusal), false},
      {"https://example.com/settings.json", {}, std::string(kUrlRefusal), false},
      {"file://host.example/" + cfg + "/settings.json", {}, std::string(kUrlRefusal), false},
      {base + "/other.json", {}, "forbidden path: " + base + "/other.json", false},
      {"CritterPalX/a.json", "Config", "forbidden path: " + base + "/CritterPalX/a.json", false},
      {cfg + "/.secret", {}, "forbidden path: " + cfg + "/.secret", false},
      {cfg + "/.git/config", {}, "forbidden path: " + cfg + "/.git/config", false},
      {cfg + "/link-out.txt", {}, "forbidden path: " + cfg + "/link-out.txt", false},
      {cfg + "/dir-out/target.txt", {}, "forbidden path: " + cfg + "/dir-out/target.txt", false},
      {"settings.json", {}, "forbidden path: settings.json", false},  // relative without a base
      {"settings.json", "Bogus", "unknown base directory: Bogus", false},
      {"", "Home", "forbidden path: " + home_.string() + "/", false},
  };
  for (const auto& c : cases) {
    json args{{"path", c.path}};
    if (c.base_dir) args["options"] = {{"baseDir", *c.base_dir}};
    auto r = call(*plugin_, "read_text_file", args);
    if (c.ok) {
      // On failure the error text takes the value's place, so a mismatch prints the reason instead
      // of throwing.
      EXPECT_EQ(r.value_or(json(error_of(r))), json(c.expected)) << c.path;
    } else {
      EXPECT_EQ(error_of(r), c.expected) << c.path;
    }
  }
}

// The steps build on each other: sprite-cache comes from SetUp, glb-cache is made by the first
// mkdir, and both are removed at the end.
TEST_F(FsPluginTest, WritesCreatesAndRemovesLikeTheAssetCache) {
  // The edges of a byte: zero, the step from 127 to 128 where the high bit sets in, and the
  // largest value. The list further down holds their refused neighbours, 256 and -1.
  const json bytes = json::array({0, 1, 127, 128, 255});
  auto in_data = [](std::string p) { return json{{"path", p}, {"options", {{"baseDir", "AppData"}}}}; };

  EXPECT_EQ(call(*plugin_, "exists", in_data("sprite-cache/ns_idle.webm")).value(), json(false));
  EXPECT_TRUE(call(*plugin_, "mkdir", json{{"path", "glb-cache/a/b"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
  // Here recursive stands beside path and not inside options. The folder already exists, which is
  // an error without recursive, as the next check shows, so success means the flag was found there
  // too.
  EXPECT_TRUE(call(*plugin_, "mkdir", json{{"path", dirs_.config_dir.string()}, {"recursive", true}}));
  EXPECT_FALSE(call(*plugin_, "mkdir", in_data("sprite-cache")).has_value()) << "exists and not recursive";

  auto write_args = in_data("sprite-cache/ns_idle.webm");
  write_args["data"] = bytes;
  ASSERT_TRUE(call(*plugin_, "write_file", write_args).has_value());
  EXPECT_EQ(call(*plugin_, "exists", in_data("sprite-cache/ns_idle.webm")).value(), json(true));
  EXPECT_EQ(call(*plugin_, "read_file", in_data("sprite-cache/ns_idle.webm")).value(), bytes);
  // The explicit length is needed because the first byte is zero; without it the expected string
  // would be empty.
  EXPECT_EQ(read_file(dirs_.app_data_dir / "sprite-cache/ns_idle.webm"), std::string("\x00\x01\x7f\x80\xff", 5));

  // A text is written as its UTF-8 bytes, replacing the file whole; no temporary file is left.
  auto text_args = in_data("sprite-cache/ns_idle.webm");
  // Three bytes, over a file that held five: a write that did not cut the old content would leave
  // two stray bytes at the end.
  text_args["data"] = "h\xC3\xA9";
  ASSERT_TRUE(call(*plugin_, "write_file", text_args).has_value());
  EXPECT_EQ(read_file(dirs_.app_data_dir / "sprite-cache/ns_idle.webm"), "h\xC3\xA9");
  for (const auto& e : fs::directory_iterator(dirs_.app_data_dir / "sprite-cache"))
    EXPECT_EQ(e.path().filename(), "ns_idle.webm");

  for (json bad : {json::array({256}), json::array({-1}), json::array({"a"}), json(3)}) {
    auto args = in_data("sprite-cache/bad.bin");
    args["data"] = bad;
    EXPECT_FALSE(call(*plugin_, "write_file", args).has_value()) << bad;
  }
  // Bad data has to be refused before anything is created, so not even an empty file may appear.
  EXPECT_FALSE(fs::exists(dirs_.app_data_dir / "sprite-cache/bad.bin"));

  // Writes that would land outside through a link are refused, or replace only the link itself.
  auto out = json{{"path", (dirs_.config_dir / "dir-out/new.txt").string()}, {"data", "x"}};
  EXPECT_EQ(error_of(call(*plugin_, "write_file", out)),
            "forbidden path: " + (dirs_.config_dir / "dir-out/new.txt").string());
  // The reply is left unchecked because either outcome is allowed, a refusal or a plain file in
  // place of the link. What matters is that the write does not follow the link and create
  // missing.txt outside.
  call(*plugin_, "write_file", json{{"path", (dirs_.config_dir / "dangling-out.txt").string()}, {"data", "x"}});
  EXPECT_FALSE(fs::exists(home_ / "outside/new.txt"));
  EXPECT_FALSE(fs::exists(home_ / "outside/missing.txt"));
  EXPECT_EQ(read_file(home_ / "outside/target.txt"), "outside");

  // Sign-out empties both caches; a missing one is an error the page ignores.
  auto remove = [&](std::string p) { return call(*plugin_, "remove", json{{"path", p}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}); };
  // Both folders still have content, the written file and the nested a/b, so these removals depend
  // on recursive.
  EXPECT_TRUE(remove("sprite-cache").has_value());
  EXPECT_TRUE(remove("glb-cache").has_value());
  EXPECT_FALSE(remove("glb-cache").has_value());
  EXPECT_FALSE(fs::exists(dirs_.app_data_dir / "sprite-cache"));
  EXPECT_TRUE(fs::exists(dirs_.app_data_dir));
}

// In order: no path, a path that is not a string, a base that is not a string, a recursive that is
// not a boolean, and arguments that are not an object.
TEST_F(FsPluginTest, BadArgumentsAndUnknownCommands) {
  const json bad[] = {json::object(), json{{"path", 1}}, json{{"path", "a"}, {"options", {{"baseDir", 3}}}},
                      json{{"path", "a"}, {"options", {{"baseDir", "AppData"}, {"recursive", "yes"}}}}, json::array()};
  for (const auto& args : bad) EXPECT_FALSE(call(*plugin_, "mkdir", args).has_value()) << args;
  // The length of 16 keeps the zero byte and the two characters after it. System calls would stop
  // at that byte and see settings.json, a different path from the one that was checked, so such a
  // path is an error.
  EXPECT_FALSE(call(*plugin_, "exists", json{{"path", std::string("settings.json\0/x", 16)}, {"baseDir", "AppData"}})
                   .has_value());
  for (std::string_view command : {"write_text_file", "open", "read", "seek"})
    EXPECT_FALSE(plugin_->handle(command, json::object(), CommandCaller{}, [](CommandReply) { FAIL(); })) << command;
}

// Several names share a folder: AppData, AppConfig and AppLocalData are one, and Data and
// LocalData are another, while AppLog is the config folder. AppCache adds the application's folder
// name to the cache folder.
TEST_F(FsPluginTest, ResolveDirectoryMapsEveryBaseFolder) {
  PathPlugin plugin(dirs_);
  const std::pair<std::string, fs::path> cases[] = {
      {"AppData", dirs_.app_data_dir},     {"AppConfig", dirs_.app_data_dir},
      {"AppLocalData", dirs_.app_data_dir}, {"AppCache", home_ / "cache/com.critterpal.desktop"},
      {"AppLog", dirs_.config_dir},        {"Config", home_ / ".config"},
      {"Data", home_ / ".local/share"},    {"LocalData", home_ / ".local/share"},
      {"Cache", home_ / "cache"},          {"Home", home_},
      {"Temp", "/tmp"},
  };
  // A failed call turns into null here, so the mismatch is reported with the name and the loop
  // goes on.
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(call(plugin, "resolve_directory", json{{"directory", name}}).value_or(json()), json(expected.string()))
        << name;
  EXPECT_EQ(call(plugin, "resolve_directory", json{{"directory", "AppData"}, {"path", "sprite-cache"}}).value(),
            json((dirs_.app_data_dir / "sprite-cache").string()));
  // Base names are matched with their case, so appdata is unknown although AppData is not.
  EXPECT_EQ(error_of(call(plugin, "resolve_directory", json{{"directory", "appdata"}})),
            "unknown base directory: appdata");
  EXPECT_FALSE(call(plugin, "resolve_directory", json::object()).has_value());
  EXPECT_FALSE(plugin.handle("join", json::object(), CommandCaller{}, [](CommandReply) { FAIL(); }));
}

}  // namespace
