// The key-value store plugin against real files in a throw-away folder tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugins/key_value_store.hpp"
#include "shell/plugins/scoped_path.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::shell;
using nlohmann::json;

namespace {

using critterpal::test::error_of;
using critterpal::test::page_caller;
using critterpal::test::read_file;
using critterpal::test::write_file;

// Fixture that gives each test its own folder tree, registry, path resolver and plugin. Every load
// goes through the plugin as a page would send it, while tests reach the registry directly to play
// the host's side. The helpers build on each other: load adds the path and calls ok, which calls
// call.
class StorePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test builds its paths on an
    // empty root and writes outside the temporary tree.
    ASSERT_FALSE(root_.empty());
    dirs_ = make_base_directories(root_, root_ / ".config", root_ / ".config/CritterPal",
                                  root_ / ".local/share/com.critterpal.desktop",
                                  critterpal::test::env_of({}));
    fs::create_directories(dirs_.config_dir);
    fs::create_directories(dirs_.app_data_dir);
    auto scope = PathScope(scope_roots_from_patterns(
        {"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/CritterPal", "$CONFIG/CritterPal/**"}, dirs_));
    paths_ = std::make_shared<ScopedPathResolver>(dirs_, scope);
    registry_ = std::make_shared<StoreRegistry>();
    plugin_ = std::make_unique<StorePlugin>(registry_, paths_, pool_);
  }
  // The plugin goes first, while the pool, the registry and the resolver it was built with still
  // exist.
  void TearDown() override { plugin_.reset(); }

  // The webview name decides which window the command comes from. An error comes back as a value,
  // so tests that expect a refusal use this one rather than ok.
  CommandReply call(std::string_view command, json args, const std::string& webview = "main") {
    return critterpal::test::call(*plugin_, command, args, page_caller(webview));
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed command
  // is recorded with its error text and yields a null json, and the test goes on.
  json ok(std::string_view command, json args, const std::string& webview = "main") {
    auto r = call(command, std::move(args), webview);
    EXPECT_TRUE(r.has_value()) << command << ": " << (r ? "" : r.error());
    return r.value_or(json());
  }
  // Returns the rid that later commands of the same window pass. After a failed load, ok yields
  // null and the conversion to a number throws, so a test does not carry on with a made-up rid.
  std::uint64_t load(const fs::path& file, const std::string& webview = "main", json extra = json::object()) {
    extra["path"] = file.string();
    return ok("load", extra, webview).get<std::uint64_t>();
  }

  // Declaration order matters: root_ is initialised from temp_, and destruction runs backwards, so
  // the pool ends before the registry and the folder outlives everything that may still write into
  // it.
  critterpal::test::TempFolder temp_{"cp-store"};
  const fs::path root_ = temp_.path();
  BaseDirectories dirs_;
  std::shared_ptr<ScopedPathResolver> paths_;
  std::shared_ptr<StoreRegistry> registry_;
  base::WorkerPool pool_{4};
  std::unique_ptr<StorePlugin> plugin_;
};

// Pins the exact bytes of a saved file. Keys sort by byte value, not by alphabet: "B" (0x42) comes
// before "a" (0x61) and "b", and the two-byte key starting with 0xC3 comes last. The third case
// shows that the order and the indentation also hold inside nested objects and arrays, and that an
// empty object stays on one line.
TEST_F(StorePluginTest, SavedFileHasSortedKeysTwoSpacesAndNoTrailingNewline) {
  struct Case {
    json content;
    std::string file;
  };
  const Case cases[] = {
      {json::object(), "{}"},
      {{{"b", 1}, {"a", "x"}, {"B", true}, {"\xC3\xA9", nullptr}},
       "{\n  \"B\": true,\n  \"a\": \"x\",\n  \"b\": 1,\n  \"\xC3\xA9\": null\n}"},
      {{{"app", {{"zeta", 0.7}, {"alpha", json::array({2, json{{"d", 1}, {"c", json::object()}}})}}}},
       "{\n  \"app\": {\n    \"alpha\": [\n      2,\n      {\n        \"c\": {},\n        \"d\": 1\n      }\n    ],\n"
       "    \"zeta\": 0.7\n  }\n}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A file per case, since keys set for one case would otherwise still be in the store for the
    // next.
    fs::path file = dirs_.config_dir / ("layout-" + std::to_string(n++) + ".json");
    auto rid = load(file);
    // Only top-level keys are set; nested values travel whole. The first case sets nothing, so its
    // save must write "{}" for a store that was never changed.
    for (auto& [k, v] : c.content.items()) ok("set", {{"rid", rid}, {"key", k}, {"value", v}});
    ok("save", {{"rid", rid}});
    EXPECT_EQ(read_file(file), c.file);
  }
}

// Stores are matched by the file they lead to, not by the path text, while rids are looked up per
// window. Two windows and the host therefore see each other's changes at once, without a save or a
// load in between.
TEST_F(StorePluginTest, WindowsAndHostShareOneStorePerFile) {
  fs::path file = dirs_.config_dir / "auth.json";
  write_file(file, "{\"velbri_user\": {\"email\": \"a@b\"}}");
  // The settings window reaches the same file through a link in the application data folder.
  fs::create_directory_symlink(dirs_.config_dir, dirs_.app_data_dir / "config-link");
  // Both windows load before either one writes. With a copy per window, each would now hold the
  // old content and the later save would drop the other's key.
  auto main_rid = load(file, "main");
  auto setting_rid = load(dirs_.app_data_dir / "config-link/auth.json", "setting");

  ok("set", {{"rid", main_rid}, {"key", "velbri_selected_sprite"}, {"value", "s1"}}, "main");
  ok("set", {{"rid", setting_rid}, {"key", "velbri_cached_sprites"}, {"value", json::array()}}, "setting");
  // Only the settings window saves, yet the file must also hold the sprite key that the main
  // window set and never saved.
  ok("save", {{"rid", setting_rid}}, "setting");
  EXPECT_EQ(json::parse(read_file(file)),
            json::parse(R"({"velbri_cached_sprites":[],"velbri_selected_sprite":"s1","velbri_user":{"email":"a@b"}})"));

  // A sign-out in one window is not undone by the other window's later save or load.
  EXPECT_EQ(ok("delete", {{"rid", setting_rid}, {"key", "velbri_user"}}, "setting"), json(true));
  // The main window saves after this deletion. If it still held its own copy, that save would
  // write the user back into the file.
  ok("save", {{"rid", setting_rid}}, "setting");
  ok("set", {{"rid", main_rid}, {"key", "velbri_last_sync_at"}, {"value", "t"}}, "main");
  ok("save", {{"rid", main_rid}}, "main");
  // Loading again from the same window gives back the rid it already has.
  EXPECT_EQ(load(file, "main"), main_rid);
  EXPECT_EQ(ok("get", {{"rid", main_rid}, {"key", "velbri_user"}}), json(nullptr));
  EXPECT_FALSE(json::parse(read_file(file)).contains("velbri_user"));

  // The host's handle is the very same object.
  auto host = registry_->open(file);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ((*host)->get("velbri_last_sync_at"), json("t"));
  EXPECT_EQ(ok("keys", {{"rid", setting_rid}}, "setting"),
            json::array({"velbri_cached_sprites", "velbri_last_sync_at", "velbri_selected_sprite"}));
  // The lookup by path answers for the asking window: "setting" gets its own rid, while "other",
  // which never loaded the file, gets null although the store is open.
  EXPECT_EQ(ok("get_store", {{"path", file.string()}}, "setting"), json(setting_rid));
  EXPECT_EQ(ok("get_store", {{"path", file.string()}}, "other"), json(nullptr));
}

// Eight threads set keys and save the same file through two routes, the plugin and the host's
// handle, while a reader keeps parsing whatever is on disk. A partly written file would show up as
// unreadable text, a lost update as a missing key.
TEST_F(StorePluginTest, ConcurrentSavesNeverInterleave) {
  fs::path file = dirs_.config_dir / "settings.json";
  auto host = registry_->open(file);
  ASSERT_TRUE(host.has_value());
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<bool> writing{true};
  std::atomic<int> unreadable{0};
  std::thread reader([&] {
    while (writing) {
      std::string text = read_file(file);
      // The file does not exist until the first save, so empty text is not counted. The last
      // argument turns exceptions off: bad text gives a discarded value instead of an exception
      // that would end the process from this thread.
      if (!text.empty() && json::parse(text, nullptr, false).is_discarded()) ++unreadable;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // Each thread poses as its own window, "w0" to "w7", and so loads the one shared store for
      // itself.
      auto rid = load(file, "w" + std::to_string(t));
      for (int i = 0; i < kRounds; ++i) {
        // Thread and round are both in the key, for example "k3_5", so no write replaces another
        // and the final count can be exact.
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        ok("set", {{"rid", rid}, {"key", key}, {"value", std::string(200, 'x')}});
        // Odd rounds save through the plugin, even rounds through the host. Every set is followed
        // by a save in its own thread, the last one in round 39, so no key is left unsaved when
        // the threads end.
        if (i % 2) ok("save", {{"rid", rid}});
        else ASSERT_TRUE((*host)->save().has_value());
      }
    });
  }
  for (auto& w : writers) w.join();
  // Cleared only after all writers have joined, so the reader watches until the last save; without
  // it the reader's loop would never end and its join would hang.
  writing = false;
  reader.join();
  EXPECT_EQ(unreadable, 0);
  json saved = json::parse(read_file(file));
  // 8 threads times 40 rounds make 320 keys.
  EXPECT_EQ(saved.size(), static_cast<size_t>(kThreads * kRounds));
  // Any helper file a save creates next to the target must be gone by now.
  for (const auto& entry : fs::directory_iterator(dirs_.config_dir))
    EXPECT_EQ(entry.path().filename(), "settings.json") << "left behind: " << entry.path();
}

// Covers text that is cut off, valid JSON that is not an object, an empty file, and an object with
// more text after it. The fixture's registry is built without a policy for broken files, and here
// the file has to stay where it is.
TEST_F(StorePluginTest, BrokenFileIsAnErrorAndStaysUntouched) {
  const std::string broken[] = {"{\"app\": ", "[1, 2]", "\"text\"", "", "{\"a\":1}{"};
  int n = 0;
  for (const auto& text : broken) {
    fs::path file = dirs_.config_dir / ("broken-" + std::to_string(n++) + ".json");
    write_file(file, text);
    auto r = call("load", {{"path", file.string()}});
    ASSERT_FALSE(r.has_value()) << text;
    // The message has to name the file, as the page has nothing else to tell which one is broken.
    EXPECT_NE(r.error().find(file.string()), std::string::npos) << r.error();
    // The registry hands out a store even though the load failed. Saving it must fail, or its
    // empty content would overwrite data the user could still repair.
    auto host = registry_->handle(file);
    EXPECT_FALSE(host->save().has_value()) << "an unloaded store must not replace the file";
    EXPECT_EQ(read_file(file), text);
  }
  // A file with byte-order marks in front still loads.
  fs::path bom = dirs_.config_dir / "bom.json";
  // Two marks in a row, so removing just one would leave text that does not parse.
  write_file(bom, "\xEF\xBB\xBF\xEF\xBB\xBF{\"app\": {\"language\": \"ja\"}}");
  auto rid = load(bom);
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "app"}}), json({{"language", "ja"}}));
}

// The link sits inside the permitted folder but points at a file outside it. Loading has to
// succeed with an empty store, neither reading the target nor later writing through the link.
TEST_F(StorePluginTest, ALinkAtAStoresNameIsMovedAsideNotFollowedToJudgeItsScope) {
  registry_ = std::make_shared<StoreRegistry>(BrokenFilePolicy{.set_aside = true, .kept = {}});
  // The fixture's plugin still holds the earlier registry, so it has to be rebuilt for the new
  // policy to apply.
  plugin_ = std::make_unique<StorePlugin>(registry_, paths_, pool_);
  const fs::path outside = root_ / "outside.json";
  write_file(outside, R"({"velbri_user":"someone else"})");
  const fs::path file = dirs_.config_dir / "auth.json";
  fs::create_symlink(outside, file);
  auto rid = load(file);
  // Null shows that the target's content was not taken over, although it has this very key.
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "velbri_user"}}), json(nullptr));
  ok("set", {{"rid", rid}, {"key", "velbri_user"}, {"value", "me"}});
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_file(file), "{\n  \"velbri_user\": \"me\"\n}");
  EXPECT_EQ(read_file(outside), R"({"velbri_user":"someone else"})");
  // Counts what was set aside. The check uses symlink_status because a plain status would follow
  // the link and report the target's type; exactly one hit means the link itself was renamed
  // rather than its content copied.
  int links = 0;
  for (const auto& entry : fs::directory_iterator(dirs_.config_dir))
    if (entry.path().filename().string().starts_with("auth.json.bad-") && fs::is_symlink(entry.symlink_status())) ++links;
  EXPECT_EQ(links, 1);
}

// A load succeeds for a file that does not exist yet, so the first two cases need no preparation.
// The refusals cover a file beside the permitted folder, a dot file inside it, a path that climbs
// with "..", which has a message of its own, and an absolute path elsewhere.
TEST_F(StorePluginTest, PathsAreResolvedAndScoped) {
  struct Case {
    std::string path;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"auth.json", ""},  // relative: the application data folder
      {(dirs_.config_dir / "companion.json").string(), ""},
      {(dirs_.config_base / "other.json").string(), "forbidden path: " + (dirs_.config_base / "other.json").string()},
      {(dirs_.config_dir / ".hidden.json").string(), "forbidden path: " + (dirs_.config_dir / ".hidden.json").string()},
      {"../escape.json", std::string(kTraversalRefusal)},
      {"/etc/passwd", "forbidden path: /etc/passwd"},
  };
  for (const auto& c : cases) {
    auto r = call("load", {{"path", c.path}});
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.path << ": " << error_of(r);
    } else {
      EXPECT_EQ(error_of(r), c.error) << c.path;
    }
  }
  // Saving through the relative name shows where it really leads: the file must appear in the
  // application data folder.
  auto rid = load("auth.json");
  ok("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  ok("save", {{"rid", rid}});
  EXPECT_EQ(read_file(dirs_.app_data_dir / "auth.json"), "{\n  \"k\": 1\n}");
}

TEST_F(StorePluginTest, DefaultsAutoSaveAndBadArguments) {
  fs::path file = dirs_.config_dir / "companion.json";
  write_file(file, R"({"companion": {"level": 3}})");
  // A separate pool with a single worker, because the fixture's four could run the later task
  // before the automatic save has finished.
  base::WorkerPool one{1};
  StorePlugin plugin(registry_, paths_, one);
  auto run = [&](std::string_view command, json args) {
    return critterpal::test::call(plugin, command, args, page_caller("main", ""));
  };
  // Defaults fill in only what the file lacks: "companion" keeps {"level": 3} from the file, "x"
  // is added with 1, and the length becomes 2.
  auto rid = run("load", {{"path", file.string()}, {"autoSave", true}, {"defaults", {{"companion", 0}, {"x", 1}}}})
                 .value();
  EXPECT_EQ(run("get", {{"rid", rid}, {"key", "companion"}}).value(), json({{"level", 3}}));
  EXPECT_EQ(run("length", {{"rid", rid}}).value(), json(2));
  run("set", {{"rid", rid}, {"key", "y"}, {"value", "z"}});
  // One worker runs tasks in order, so the automatic save is done once a later task has run.
  auto drained = std::make_shared<std::promise<void>>();
  // The task shares ownership of the promise, so it can still set it if the wait below times out
  // and the test returns early.
  one.submit([drained] { drained->set_value(); });
  auto drained_future = drained->get_future();
  ASSERT_TRUE(critterpal::test::ready_in_time(drained_future, "the task queued after the save"));
  EXPECT_EQ(json::parse(read_file(file)), json::parse(R"({"companion":{"level":3},"x":1,"y":"z"})"));
  // Reset goes back to the defaults, not to the file: "companion" becomes 0 instead of level 3,
  // and "y", which has no default, disappears.
  run("reset", {{"rid", rid}});
  EXPECT_EQ(run("entries", {{"rid", rid}}).value(), json::parse(R"([["companion",0],["x",1]])"));

  // Each entry breaks one rule: an absent, mistyped or unknown rid, a key that is not text, a
  // missing value, a path that is not text, arguments that are not an object, and defaults that
  // are not one. All must come back as errors, not as exceptions.
  const std::pair<std::string, json> bad[] = {
      {"get", {{"key", "a"}}},
      {"get", {{"rid", "1"}, {"key", "a"}}},
      {"get", {{"rid", 999}, {"key", "a"}}},
      {"set", {{"rid", rid}, {"key", 5}, {"value", 1}}},
      {"set", {{"rid", rid}, {"key", "a"}}},
      {"load", {{"path", 7}}},
      {"load", json::array()},
      {"load", {{"path", "a.json"}, {"defaults", "x"}}},
  };
  for (const auto& [command, args] : bad) EXPECT_FALSE(run(command, args).has_value()) << command << args;
  // For a command it does not know, handle returns false and must leave the reply callback alone;
  // calling it would fail the test.
  EXPECT_FALSE(plugin.handle("unknown", json::object(), CommandCaller{}, [](CommandReply) { FAIL(); }));
}

}  // namespace
