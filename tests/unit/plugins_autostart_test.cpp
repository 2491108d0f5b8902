// The start-at-login entry, and the app and log plugins.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/autostart_entry.hpp"
#include "shell/plugins/autostart_plugin.hpp"
#include "shell/plugins/log_plugin.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::shell;
using nlohmann::json;

namespace {

using critterpal::test::call;
using critterpal::test::error_of;
using critterpal::test::read_file;

// The pairs hold the raw argument and the text expected in the file. Plain characters pass
// unquoted, a space, tab or shell character brings double quotes, and an empty argument becomes a
// bare pair of quotes so that it still counts as one. Two escapes run one after the other: the
// backslash in /opt/back\slash is doubled by the quoting, then both are doubled again by the
// string escape, which gives four. A percent sign is doubled with or without quotes, since a
// single one starts a field code in Exec.
TEST(AutostartEntry, QuotesExecArgumentsAsDesktopEntriesRequire) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/critterpal", "/usr/bin/critterpal"},
      {"--minimized", "--minimized"},
      {"/opt/Critter Pal/critterpal", "\"/opt/Critter Pal/critterpal\""},
      {"/opt/a$b`c\"d", "\"/opt/a\\\\$b\\\\`c\\\\\"d\""},       // \$ \` \" then the string escape
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},      // four backslashes in the file
      {"/opt/100%/pal", "/opt/100%%/pal"},
      {"/opt/50% off/pal", "\"/opt/50%% off/pal\""},
      {"/opt/tab\there", "\"/opt/tab\\there\""},
      {"", "\"\""},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(desktop_exec_argument(arg), expected) << arg;
}

// The value has to be lowercase true, while spaces around key and value and a trailing carriage
// return are ignored. A Hidden line in another group or in a comment has no effect. Empty text
// counts as enabled, so a missing file has to be told apart before this function is asked, as the
// plugin's is_enabled does below.
TEST(AutostartEntry, HiddenTrueInTheMainGroupDisables) {
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\n  Hidden = true  \r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nHidden=True\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nName=a\n", true},
      {"", true},
  };
  for (const auto& [text, enabled] : cases) EXPECT_EQ(autostart_entry_enabled(text), enabled) << text;
}

// The steps share one entry file, and each relies on what the step before left on disk, so their
// order matters.
TEST(AutostartPlugin, EnableWritesTheEntryAndDisableRemovesIt) {
  // Declared first and so destroyed last, after the pool and the plugins that work on paths inside
  // it.
  const critterpal::test::TempFolder temp("cp-autostart");
  fs::path root = temp.path();
  fs::path entry = autostart_entry_path(root / "config", "CritterPal");
  ASSERT_EQ(entry, root / "config/autostart/CritterPal.desktop");
  base::WorkerPool pool(1);
  AutostartPlugin plugin({entry, "CritterPal", {"--minimized"}}, fs::path("/home/u/My Apps/critterpal"), pool);

  EXPECT_EQ(call(plugin, "is_enabled").value(), json(false));
  ASSERT_TRUE(call(plugin, "enable").has_value());
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=CritterPal\nExec=\"/home/u/My Apps/critterpal\" --minimized\n");
  EXPECT_EQ(call(plugin, "is_enabled").value(), json(true));

  // The written file ends in a newline and has a single group, so the appended line falls into
  // [Desktop Entry]. The next answer changes although no command ran in between, which shows that
  // is_enabled reads the file again and keeps no remembered state.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(call(plugin, "is_enabled").value(), json(false));
  ASSERT_TRUE(call(plugin, "enable").has_value());  // enabling again replaces a hidden entry
  EXPECT_EQ(call(plugin, "is_enabled").value(), json(true));

  ASSERT_TRUE(call(plugin, "disable").has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(call(plugin, "disable").has_value()) << "already gone";
  EXPECT_EQ(call(plugin, "is_enabled").value(), json(false));
  // Counting the folder's entries also catches a temporary file left beside the removed one. The
  // autostart folder itself has to outlive disable, or the iterator would throw.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 0);

  // A program path that could not be found does not stop the plugin from being built. The error
  // waits until enable needs the path, comes back as that command's error, and leaves no entry
  // behind.
  AutostartPlugin unknown({entry, "CritterPal", {"--minimized"}}, std::unexpected("no program path"), pool);
  EXPECT_EQ(error_of(call(unknown, "enable")), "no program path");
  EXPECT_FALSE(fs::exists(entry));
  // For a command it does not know, handle returns false and must leave the reply callback
  // uncalled; the callback fails the test if it runs.
  EXPECT_FALSE(plugin.handle("toggle", json::object(), CommandCaller{}, [](CommandReply) { FAIL(); }));
}

// The location of the test binary differs between builds, so the checks cover what holds for any
// of them.
TEST(AutostartPlugin, ProgramPathComesFromTheRunningBinary) {
  auto program = current_program_path();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->is_absolute());
  EXPECT_TRUE(fs::exists(*program));
}

TEST(AppPlugin, RepliesTheApplicationsFacts) {
  AppPlugin plugin({"CritterPal", "0.3.4", "com.critterpal.desktop"});
  EXPECT_EQ(call(plugin, "version").value(), json("0.3.4"));
  EXPECT_EQ(call(plugin, "name").value(), json("CritterPal"));
  EXPECT_EQ(call(plugin, "identifier").value(), json("com.critterpal.desktop"));
  EXPECT_FALSE(plugin.handle("bundle_type", json::object(), CommandCaller{}, [](CommandReply) { FAIL(); }));
}

// A higher number is more severe here: 5 gives error and 3 gives info, and a level may also come
// by name. A location is put in brackets before the message. The text "w {} %s" must come out
// unchanged, so the message may not be used as a format string.
TEST(LogPlugin, PassesTheMessageAtTheMappedLevel) {
  std::ostringstream out;
  auto logger = std::make_shared<spdlog::logger>("pages", std::make_shared<spdlog::sinks::ostream_sink_st>(out));
  logger->set_pattern("%l|%v");
  // Levels 1 and 2 fall below this threshold: the command still succeeds, but nothing is written.
  logger->set_level(spdlog::level::info);
  LogPlugin plugin(logger);
  const std::pair<json, std::string> cases[] = {
      {json{{"level", 5}, {"message", "Could not get data from /x"}}, "error|Could not get data from /x\n"},
      {json{{"level", 4}, {"message", "w {} %s"}}, "warning|w {} %s\n"},
      {json{{"level", 3}, {"message", "i"}, {"location", "settings.tsx:12"}}, "info|[settings.tsx:12] i\n"},
      {json{{"level", "info"}, {"message", "named"}}, "info|named\n"},
      {json{{"level", 2}, {"message", "dropped"}}, ""},
      {json{{"level", 1}, {"message", "dropped"}}, ""},
  };
  for (const auto& [args, line] : cases) {
    out.str("");
    ASSERT_TRUE(call(plugin, "log", args).has_value()) << args;
    EXPECT_EQ(out.str(), line) << args;
  }
  // A level outside the known range, a missing level and a missing message are errors rather than
  // being replaced by defaults.
  for (json bad : {json{{"level", 9}, {"message", "m"}}, json{{"message", "m"}}, json{{"level", 3}}})
    EXPECT_FALSE(call(plugin, "log", bad).has_value()) << bad;
}

}  // namespace
