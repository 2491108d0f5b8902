// The pointer, monitor, window, opener and application commands against a fake desktop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/cmd/desktop_commands.hpp"
#include "app/cmd/process_opener.hpp"
#include "app/diag/session_markers.hpp"
#include "fake_desktop.hpp"
#include "test_support.hpp"

namespace critterpal::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::FakeDesktop;

// Records what it is asked to open and answers at once, before open returns. A default result
// means success; a test assigns an error to act out a failing opener.
struct FakeOpener final : SystemOpener {
  std::vector<std::string> opened;
  std::expected<void, std::string> result;
  void open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) override {
    opened.push_back(text);
    done(result);
  }
};

// Registers the real commands against a fake desktop and a fake opener. Tests send commands by
// name through run and then look at the reply, the recorded calls and the log.
class DesktopCommands : public ::testing::Test {
 protected:
  test::TempFolder root{"desktop-commands"};
  // Built from root, so it must be declared after it.
  fs::path config = root.path() / "config";
  FakeDesktop desktop;
  FakeOpener opener;
  // Tasks run inline on the calling thread, so a reply has arrived by the time dispatch_command
  // returns. run depends on this.
  CommandDispatcher commands{[](std::function<void()> task) { task(); }};
  test::CapturedLog log;

  // The environment points HOME and the config folder into the temporary folder, so marker files
  // stay away from the real user's settings.
  void SetUp() override {
    register_desktop_commands(commands, desktop, opener,
                              test::env_of({{"HOME", root.path().string()}, {"XDG_CONFIG_HOME", config.string()}}));
  }

  // Sends one command and returns its reply. The callback writes into the local got, so the reply
  // has to come during the dispatch. If none came, the test is marked failed and an error is
  // returned in place of a missing value.
  shell::CommandReply run(std::string_view name, const json& args = json::object()) {
    std::optional<shell::CommandReply> got;
    EXPECT_TRUE(commands.dispatch_command(name, args, test::page_caller("main"),
                                          [&](shell::CommandReply r) { got = std::move(r); }))
        << name;
    EXPECT_TRUE(got.has_value()) << name << " gave no reply";
    return got.value_or(std::unexpected("no reply"));
  }
  // The folder in which the commands keep their marker files.
  fs::path app_config() const { return config / "CritterPal"; }
};

TEST_F(DesktopCommands, PointerIsTruncatedTowardZeroAndFailureIsLoggedAsNull) {
  EXPECT_EQ(*run("get_mouse_position"), (json{{"clientX", 12}, {"clientY", -3}, {"buttons", 0}}));
  // The buttons are a bit mask, so 1 | 4 comes back as 5.
  desktop.pointer = app::PointerSample{{1, 2}, 1 | 4};
  EXPECT_EQ(*run("get_mouse_position"), (json{{"clientX", 1}, {"clientY", 2}, {"buttons", 5}}));
  desktop.pointer = std::unexpected("no pointer device");
  // The failure is written to stderr as well as to the log, and the page gets null, not an error.
  testing::internal::CaptureStderr();
  EXPECT_EQ(*run("get_mouse_position"), json(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error getting mouse position\n");
  EXPECT_NE(log.str().find("[critterpal::app::cmd] Error getting mouse position"), std::string::npos) << log.str();
}

// Truncation goes toward zero, so -540.5 gives -540 where rounding down would give -541.
// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those inputs
// need a defined answer of their own. The smallest value is written as -2147483647 - 1 because
// 2147483648 does not fit an int.
TEST(PointerCoordinate, ClampsTruncatesAndZeroesNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {0.99, 0}, {-0.99, 0}, {-540.5, -540}, {std::nan(""), 0}, {inf, 2147483647}, {-inf, -2147483647 - 1},
      {3e9, 2147483647}, {-3e9, -2147483647 - 1}};
  for (const auto& [in, out] : cases) EXPECT_EQ(pointer_coordinate(in), out) << in;
}

TEST_F(DesktopCommands, ListsMonitorsWithKeysInByteOrder) {
  // JSON has no NaN, so this monitor's scale factor must come out as null.
  desktop.list->push_back({5, 6, 7, 8, std::nan(""), "odd"});
  auto reply = run("list_monitors");
  ASSERT_TRUE(reply) << reply.error();
  // The text is compared, not the parsed value, because two JSON objects with their keys in
  // another order would be equal.
  EXPECT_EQ(reply->dump(),
            R"([{"height":800,"index":0,"name":"L","scaleFactor":1.0,"width":1280,"x":0,"y":0},)"
            R"({"height":400,"index":1,"name":"","scaleFactor":2.0,"width":640,"x":-640,"y":0},)"
            R"({"height":8,"index":2,"name":"odd","scaleFactor":null,"width":7,"x":5,"y":6}])");
  desktop.list = std::unexpected("the monitor query failed");
  EXPECT_EQ(test::error_of(run("list_monitors")), "the monitor query failed");
}

TEST_F(DesktopCommands, MovesToTheMonitorsFrameAndRefusesBadIndexesWithoutChangingAnything) {
  EXPECT_EQ(*run("move_overlay_to_monitor", {{"index", 1}}), json(nullptr));
  // The window moves first and is resized second, each with the frame of monitor 1.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"position -640 0", "size 640 400"}));
  desktop.calls.clear();
  // A whole number that matches no monitor is out of range; everything else is an invalid
  // argument. The largest unsigned 64-bit value must be reported as it is and not turn into -1.
  // For invalid arguments only the start of the message is fixed.
  const std::vector<std::pair<json, std::string>> refused = {
      {2, "monitor 2 out of range"},
      {18446744073709551615ull, "monitor 18446744073709551615 out of range"},
      {-1, "invalid args `index` for command `move_overlay_to_monitor`"},
      {1.5, "invalid args `index` for command `move_overlay_to_monitor`"},
      {"1", "invalid args `index` for command `move_overlay_to_monitor`"},
      {nullptr, "invalid args `index` for command `move_overlay_to_monitor`"},
      {json(std::numeric_limits<double>::infinity()), "invalid args `index` for command `move_overlay_to_monitor`"},
      {json(std::nan("")), "invalid args `index` for command `move_overlay_to_monitor`"},
  };
  for (const auto& [index, error] : refused) {
    std::string text = test::error_of(run("move_overlay_to_monitor", {{"index", index}}));
    EXPECT_TRUE(text.starts_with(error)) << index.dump() << ": " << text;
  }
  EXPECT_TRUE(test::error_of(run("move_overlay_to_monitor", json::object())).find("missing required key index") !=
              std::string::npos);
  EXPECT_TRUE(desktop.calls.empty());
  // With the move failing, the command must stop before the size and pass on the desktop's own
  // error.
  desktop.position_error = "cannot move";
  EXPECT_EQ(test::error_of(run("move_overlay_to_monitor", {{"index", 0}})), "cannot move");
  EXPECT_TRUE(desktop.calls.empty()) << "the size stays when the move failed";
}

// The window is cut to the monitor and the work area, then measured from its own corner. In the
// first row it spans 27 to 795 down the screen and the monitor ends at 768, so 741 pixels remain,
// starting at 27 - 27 = 0. With nothing left, all four numbers are 0.
TEST(UsableArea, IsTheWindowCutToItsMonitorAndWorkAreaFromTheWindowsCorner) {
  struct Case {
    const char* what;
    shell::PhysicalBox window, monitor, work, want;
  };
  const std::vector<Case> cases = {
      {"a window kept below a 27 px top panel loses its bottom to the screen's edge", {0, 27, 1366, 768}, {0, 0, 1366, 768},
       {0, 27, 1366, 741}, {0, 0, 1366, 741}},
      {"a window over a 31 px top panel leaves the panel's strip", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 31, 1280, 769},
       {0, 31, 1280, 769}},
      {"panels at the bottom and the left", {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, {96, 0, 2464, 1380}, {96, 0, 2464, 1380}},
      {"a second monitor left of the first", {-640, 0, 640, 400}, {-640, 0, 640, 400}, {-640, 0, 1920, 800}, {0, 0, 640, 400}},
      {"a window off its monitor", {2000, 0, 100, 100}, {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = shell::usable_part_of_window(c.window, c.monitor, c.work);
    // Comparing vectors makes a failure print all four numbers at once.
    EXPECT_EQ(std::vector<double>({got.x, got.y, got.width, got.height}),
              std::vector<double>({c.want.x, c.want.y, c.want.width, c.want.height}))
        << c.what;
  }
}

TEST_F(DesktopCommands, UsableAreaIsWholePixelsInsideTheAreaOrTheHostsError) {
  EXPECT_EQ(run("get_usable_area")->dump(), R"({"height":773,"width":1280,"x":0,"y":0})");
  // The edges are rounded inward. The left goes from 0.5 up to 1 and the right from 1365.75 down
  // to 1365, which gives a width of 1364. The bottom goes from 767.9 down to 767, which gives a
  // height of 740 from 27.
  desktop.usable = shell::PhysicalBox{0.5, 27, 1365.25, 740.9};
  EXPECT_EQ(run("get_usable_area")->dump(), R"({"height":740,"width":1364,"x":1,"y":27})");
  desktop.usable = std::unexpected("main is on no monitor");
  EXPECT_EQ(test::error_of(run("get_usable_area")), "main is on no monitor");
}

TEST_F(DesktopCommands, WithoutMainTheWindowCommandsSayNotFoundButClickThroughIsNull) {
  desktop.main_exists = false;
  EXPECT_EQ(test::error_of(run("get_usable_area")), "main window not found");
  EXPECT_EQ(test::error_of(run("list_monitors")), "main window not found");
  EXPECT_EQ(test::error_of(run("move_overlay_to_monitor", {{"index", 0}})), "main window not found");
  // Click-through has nothing to act on without the main window, and the page is not troubled with
  // an error.
  EXPECT_EQ(*run("set_click_through", {{"ignore", true}}), json(nullptr));
  EXPECT_TRUE(desktop.calls.empty());
  desktop.main_exists = true;
  EXPECT_EQ(*run("set_click_through", {{"ignore", false}}), json(nullptr));
  // The text "true" is not a boolean and is refused, so "solid" from the call before is the only
  // one recorded.
  EXPECT_TRUE(test::error_of(run("set_click_through", {{"ignore", "true"}})).starts_with("invalid args `ignore`"));
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"solid"}));
}

TEST_F(DesktopCommands, ClickThroughTakesTheMouseInABoxOnlyWhenTheBoxIsSound) {
  // A box with ignore false narrows what the window takes; with ignore true, or null, there is no box.
  EXPECT_EQ(*run("set_click_through", {{"ignore", false}, {"region", {{"x", 10}, {"y", 20.5}, {"width", 120}, {"height", 40}}}}),
            json(nullptr));
  EXPECT_EQ(*run("set_click_through", {{"ignore", true}, {"region", {{"x", 10}, {"y", 20}, {"width", 1}, {"height", 1}}}}),
            json(nullptr));
  EXPECT_EQ(*run("set_click_through", {{"ignore", false}, {"region", nullptr}}), json(nullptr));
  // The second call did carry a region, yet "through" has no box, as ignore true drops it.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"solid in 10,20 120x40", "through", "solid"}));
  desktop.calls.clear();

  // The box must be an object with all four members as numbers. A negative width, a number as
  // large as 1e300 and a boolean height are refused too.
  const json bad[] = {
      json("0,0,10,10"),
      json::array({0, 0, 10, 10}),
      json{{"x", 0}, {"y", 0}, {"width", 10}},
      json{{"x", "0"}, {"y", 0}, {"width", 10}, {"height", 10}},
      json{{"x", 0}, {"y", 0}, {"width", -1}, {"height", 10}},
      json{{"x", 1e300}, {"y", 0}, {"width", 10}, {"height", 10}},
      json{{"x", 0}, {"y", 0}, {"width", 10}, {"height", true}},
  };
  for (const auto& region : bad)
    EXPECT_TRUE(test::error_of(run("set_click_through", {{"ignore", false}, {"region", region}})).starts_with("invalid args `region`"))
        << region.dump();
  EXPECT_TRUE(desktop.calls.empty()) << "a refused box changes nothing";
}

TEST_F(DesktopCommands, ShownRegionTakesAListOfSoundBoxes) {
  // One sound box, used alone and repeated to build the lists below.
  const json box = {{"x", 10}, {"y", 20.5}, {"width", 120}, {"height", 40}};
  EXPECT_EQ(*run("set_shown_region", {{"boxes", json::array({box, {{"x", 0}, {"y", 0}, {"width", 4}, {"height", 4}}})}}),
            json(nullptr));
  // An empty list is valid and still reaches the desktop, recorded as "shown" with no boxes.
  EXPECT_EQ(*run("set_shown_region", {{"boxes", json::array()}}), json(nullptr));
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"shown 10,20 120x40 0,0 4x4", "shown"}));
  desktop.calls.clear();

  // A box outside a list is refused, and one bad box spoils the whole list. The last entry has 65
  // boxes, one more than the 64 accepted further down.
  const json bad[] = {
      json(nullptr),
      box,
      json::array({box, json{{"x", 0}, {"y", 0}, {"width", -1}, {"height", 10}}}),
      json::array({json{{"x", 1e300}, {"y", 0}, {"width", 10}, {"height", 10}}}),
      json(std::vector<json>(65, box)),
  };
  for (const auto& boxes : bad)
    EXPECT_TRUE(test::error_of(run("set_shown_region", {{"boxes", boxes}})).starts_with("invalid args `boxes`")) << boxes.dump();
  EXPECT_TRUE(test::error_of(run("set_shown_region")).starts_with("command set_shown_region missing required key boxes"));
  EXPECT_EQ(*run("set_shown_region", {{"boxes", json(std::vector<json>(64, box))}}), json(nullptr));
  // The single recorded call is the list of 64.
  EXPECT_EQ(desktop.calls.size(), 1u) << "a refused list changes nothing";
  // Without the main window the reply is still null, and nothing more is recorded.
  desktop.main_exists = false;
  EXPECT_EQ(*run("set_shown_region", {{"boxes", json::array()}}), json(nullptr));
  EXPECT_EQ(desktop.calls.size(), 1u);
}

TEST_F(DesktopCommands, FixedAnswersAndTheTooltipText) {
  EXPECT_EQ(*run("is_foreground_fullscreen"), json(false));
  EXPECT_EQ(*run("get_foreground_window_info"), json(nullptr));
  EXPECT_EQ(*run("set_tray_tooltip", {{"text", "Level 3"}}), json(nullptr));
  EXPECT_EQ(desktop.tray_tooltip(), "Level 3");
  // An empty text is passed on and clears the tooltip.
  EXPECT_EQ(*run("set_tray_tooltip", {{"text", ""}}), json(nullptr));
  EXPECT_EQ(desktop.tray_tooltip(), "");
  // Backslashes become slashes and the drive letter stays; a path without backslashes comes back
  // unchanged.
  EXPECT_EQ(*run("convert_path", {{"path_str", R"(C:\Users\a\b.json)"}}), json("C:/Users/a/b.json"));
  EXPECT_EQ(*run("convert_path", {{"path_str", "/plain/path"}}), json("/plain/path"));
}

// The scheme may be in any case, but a web address needs "//" and a host, and a mail address needs
// something after the colon. Spaces and line breaks are refused anywhere. A text like "--help"
// must not pass, since the opener program could read it as an option.
TEST(OpenerAddresses, OnlyWebAndMailAddressesPass) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/a?b=c#d", true}, {"http://127.0.0.1:3300/", true}, {"HTTPS://Example.com", true},
      {"mailto:someone@example.com", true},  {"MailTo:x@y", true},           {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},        {"ftp://example.com", false},    {"https://", false},
      {"https:///path", false},              {"http:example.com", false},     {"mailto:", false},
      {"--help", false},                     {"/home/u", false},              {"", false},
      {"https://a.test/x y", false},         {"https://a.test/\nx", false},   {"critterpal://localhost/", false},
  };
  for (const auto& [address, accepted] : cases) EXPECT_EQ(opener_accepts_address(address), accepted) << address;
}

// The cut is at the first "?" or "#", whichever comes first. For "/p#f?q", cutting at "?" alone
// would leave the fragment in the log.
TEST(OpenerAddresses, LogShowsNoQueryOrFragment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://sign.in/cb?code=SECRET&x=1", "https://sign.in/cb"},
      {"https://a.test/page#token=SECRET", "https://a.test/page"},
      {"https://a.test/p#f?q", "https://a.test/p"},
      {"mailto:a@b.test?subject=hi", "mailto:a@b.test"},
      {"https://a.test/plain", "https://a.test/plain"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(address_for_log(address), shown) << address;
}

TEST_F(DesktopCommands, OpenUrlOpensOnlyAllowedAddressesAndLogsThemWithoutSecrets) {
  EXPECT_EQ(*run("open_url", {{"url", "https://sign.in/cb?code=SECRET#frag"}}), json(nullptr));
  // The opener gets the full address with query and fragment; only the log is shortened.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://sign.in/cb?code=SECRET#frag"}));
  // This refused address carries a query as well, so the log check at the end covers the error
  // path too.
  EXPECT_EQ(test::error_of(run("open_url", {{"url", "file:///etc/passwd?SECRET"}})),
            "only http, https and mailto addresses are opened");
  EXPECT_EQ(opener.opened.size(), 1u) << "a refused address never reaches the opener";
  opener.result = std::unexpected("xdg-open exited with status 4");
  EXPECT_EQ(test::error_of(run("open_url", {{"url", "mailto:a@b.test"}})), "xdg-open exited with status 4");
  const std::string lines = log.str();
  // The line break in the searched text proves that nothing follows the shortened address.
  EXPECT_NE(lines.find("[critterpal::app::cmd] Open url: https://sign.in/cb\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[critterpal::app::cmd] An error occurred when opening 'file:///etc/passwd': only http, "
                       "https and mailto addresses are opened\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("An error occurred when opening 'mailto:a@b.test': xdg-open exited with status 4"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("SECRET"), std::string::npos) << lines;
  EXPECT_TRUE(test::error_of(run("open_url", {{"url", 5}})).starts_with("invalid args `url`"));
}

TEST_F(DesktopCommands, OpenFolderOpensOnlyAnExistingAbsoluteFolder) {
  fs::create_directories(root.path() / "dir");
  test::write_file(root.path() / "file.txt", "x");
  // The trailing slash is accepted and handed to the opener as it came.
  EXPECT_EQ(*run("open_folder", {{"path", (root.path() / "dir").string() + "/"}}), json(nullptr));
  // A regular file, a missing path, a relative name, a text like an option and an empty text all
  // get the same answer.
  for (const std::string& refused : {(root.path() / "file.txt").string(), (root.path() / "missing").string(),
                                     std::string("dir"), std::string("-x"), std::string()})
    EXPECT_EQ(test::error_of(run("open_folder", {{"path", refused}})), "not an existing folder") << refused;
  EXPECT_EQ(opener.opened, (std::vector<std::string>{(root.path() / "dir").string() + "/"}));
  EXPECT_NE(log.str().find("Open folder: " + (root.path() / "dir").string() + "/"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("An error occurred when opening '" + (root.path() / "missing").string() +
                           "': not an existing folder"),
            std::string::npos);
}

TEST_F(DesktopCommands, OpenFolderRepliesWhyTheOpenerFailed) {
  fs::create_directories(root.path() / "dir");
  // The folder exists, so the request gets past the command's own check, and the opener's error
  // becomes both the reply and the log entry.
  opener.result = std::unexpected("cannot start xdg-open: No such file or directory");
  EXPECT_EQ(test::error_of(run("open_folder", {{"path", (root.path() / "dir").string()}})),
            "cannot start xdg-open: No such file or directory");
  EXPECT_NE(log.str().find("An error occurred when opening '" + (root.path() / "dir").string() +
                           "': cannot start xdg-open: No such file or directory"),
            std::string::npos)
      << log.str();
}

TEST_F(DesktopCommands, SoftwareRenderMarkerIsWrittenAndRemoved) {
  EXPECT_EQ(*run("get_software_render"), json(false));
  // Nothing has made the config folder yet, so the command has to create it first.
  EXPECT_EQ(*run("set_software_render", {{"enabled", true}}), json(nullptr));
  ASSERT_TRUE(fs::exists(app_config() / kSoftwareRenderMarker)) << "the folder is made when missing";
  EXPECT_EQ(*run("get_software_render"), json(true));
  const std::string content = test::read_file(app_config() / kSoftwareRenderMarker);
  EXPECT_FALSE(content.empty());
  // The marker's content is a plain run of digits.
  EXPECT_EQ(content.find_first_not_of("0123456789"), std::string::npos) << content;
  EXPECT_EQ(*run("set_software_render", {{"enabled", false}}), json(nullptr));
  // Switching off twice is fine: a marker that is already gone is no error.
  EXPECT_EQ(*run("set_software_render", {{"enabled", false}}), json(nullptr));
  EXPECT_EQ(*run("get_software_render"), json(false));
  // The number 1 is not taken for true.
  EXPECT_TRUE(test::error_of(run("set_software_render", {{"enabled", 1}})).starts_with("invalid args `enabled`"));
}

TEST_F(DesktopCommands, QuitRepliesFirstAndRestartClearsTheMarkerBeforeReplacingTheProcess) {
  EXPECT_EQ(*run("quit_app"), json(nullptr));
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"quit 0"}));
  EXPECT_NE(log.str().find("[critterpal::app::cmd] Quit CritterPal from settings"), std::string::npos);

  desktop.calls.clear();
  test::write_file(app_config() / kSessionMarker, "1");
  // Starts as true so that the check below also fails if the hook never runs.
  bool marker_during_restart = true;
  // The hook looks for the marker during the restart call, the last moment before a new instance
  // would take over.
  desktop.on_restart = [&] { marker_during_restart = fs::exists(app_config() / kSessionMarker); };
  // The fake's restart fails, as an exec can; the run goes on and says why.
  auto reply = run("restart_app");
  EXPECT_FALSE(marker_during_restart) << "the marker goes before the new instance starts";
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"restart"}));
  EXPECT_EQ(test::error_of(reply), "exec refused");
  EXPECT_NE(log.str().find("[critterpal::app::cmd] Restart CritterPal from settings"), std::string::npos);
  // The old process goes on after the failed restart, so the marker removed beforehand must be
  // back.
  EXPECT_TRUE(fs::exists(app_config() / kSessionMarker)) << "a failed restart marks this run as running again";
}

TEST_F(DesktopCommands, CombinesConfigPaths) {
  EXPECT_EQ(*run("combine_config_path", {{"config_name", "settings.json"}}),
            json((app_config() / "settings.json").string()));
  // A name with ".." could lead out of the config folder, so it is refused and the error mentions
  // the dots.
  EXPECT_TRUE(test::error_of(run("combine_config_path", {{"config_name", "../x"}})).find("..") != std::string::npos);
}

TEST(ProcessOpener, RunsOneArgumentVectorWithoutAShell) {
  test::TempFolder root("process-opener");
  const fs::path script = root.path() / "opener";
  const fs::path seen = root.path() / "seen";
  // The script writes its argument count and then each argument, each followed by a bar. Its last
  // test sets the exit status, which is 1 for the argument "fail" and 0 otherwise.
  test::write_file(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + seen.string() + "'\n[ \"$1\" != fail ]\n");
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_TRUE(run_opener(script.string(), "https://a.test/?q=$(id)&x=`id` ;|"));
  // A count of 1 and the unchanged $(id), backticks and semicolon show that no shell read the
  // address. It ends in a bar itself, hence the two at the end.
  EXPECT_EQ(test::read_file(seen), "1|https://a.test/?q=$(id)&x=`id` ;||");
  EXPECT_EQ(run_opener(script.string(), "fail").error(), script.string() + " exited with status 1");
  // A program that cannot be started gives an error of its own, apart from one that ran and
  // failed.
  EXPECT_TRUE(run_opener((root.path() / "none").string(), "x").error().starts_with("cannot start "));

  ProcessOpener opener(script.string());
  // std::function needs a callable that can be copied and a promise cannot be, so it is shared.
  // That also keeps it alive for a callback that comes after a timed-out wait.
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto result = done->get_future();
  opener.open("mailto:a@b.test", [done](std::expected<void, std::string> r) { done->set_value(std::move(r)); });
  // The outcome can arrive after open has returned, so the wait has a time limit and a lost
  // callback fails the test instead of hanging it.
  ASSERT_TRUE(test::ready_in_time(result, "the opener's outcome"));
  EXPECT_TRUE(result.get());
  EXPECT_EQ(test::read_file(seen), "1|mailto:a@b.test|");
}

TEST(ProcessOpener, AnOpenerStillRunningAfterItsSettleTimeHasOpenedAndGoesToTheReaper) {
  test::TempFolder root("process-opener-slow");
  const fs::path script = root.path() / "opener";
  // A browser run in the foreground: it stays until it is closed; one that fails says so at once.
  test::write_file(script, "#!/bin/sh\n[ \"$1\" = fail ] && exit 4\nexec sleep 60\n");
  // The script uses exec, so the sleep takes over the script's process id, and the kill below hits
  // the sleep itself.
  fs::permissions(script, fs::perms::owner_all);
  std::vector<int> reaped;
  // Only notes the process id; the test then ends and collects the child itself.
  const ChildReaper reaper = [&reaped](int pid) { reaped.push_back(pid); };
  // The sleep of 60 seconds outlasts the 300 milliseconds of settle time, so the call reports
  // success and hands the process on.
  EXPECT_TRUE(run_opener(script.string(), "https://a.test/", std::nullopt, reaper, std::chrono::milliseconds(300)));
  ASSERT_EQ(reaped.size(), 1u);
  // Signal 0 sends nothing and only checks that the process exists.
  EXPECT_EQ(::kill(reaped[0], 0), 0) << "the opener still runs, left to the reaper";
  ::kill(reaped[0], SIGKILL);
  int status = 0;
  // waitpid works only for a process's own children, and it also clears the ended process away.
  EXPECT_EQ(::waitpid(reaped[0], &status, 0), reaped[0]) << "the reaper's child is this process's own";
  // The script fails at once, so the long settle time is not used up; it only keeps a slow machine
  // from taking the failure for success.
  EXPECT_EQ(run_opener(script.string(), "fail", std::nullopt, reaper, std::chrono::seconds(30)).error(),
            script.string() + " exited with status 4");
  EXPECT_EQ(reaped.size(), 1u) << "an opener that ended is never handed on";
}

TEST(ProcessOpener, StartsWithTheEnvironmentItIsGivenAndNothingElse) {
  test::TempFolder root("process-opener-env");
  const fs::path script = root.path() / "opener";
  const fs::path seen = root.path() / "seen";
  // The script needs no PATH: its shell is named by full path and printf is built into the usual
  // shells.
  test::write_file(script, "#!/bin/sh\nprintf '%s|%s' \"$GIVEN\" \"$HOME\" > '" + seen.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  // HOME must be set in the test's own process, or its absence in the opener would prove nothing.
  ASSERT_NE(std::getenv("HOME"), nullptr);
  // The list replaces the inherited environment and does not add to it.
  ProcessOpener opener(script.string(), std::vector<std::string>{"GIVEN=as started"});
  std::promise<std::expected<void, std::string>> done;
  opener.open("https://a.test/", [&done](std::expected<void, std::string> r) { done.set_value(std::move(r)); });
  // get waits for the callback, so the promise on the stack outlives its use.
  EXPECT_TRUE(done.get_future().get());
  // Nothing follows the bar, so HOME did not reach the opener.
  EXPECT_EQ(test::read_file(seen), "as started|");
}

}  // namespace
}  // namespace critterpal::app
