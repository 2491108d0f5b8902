// The tray's language pick, its menu and what each choice does, against a fake desktop and window host.
#include <gtest/gtest.h>

#include <fstream>

#include "app/diag/session_markers.hpp"
#include "app/tray/tray_commands.hpp"
#include "app/tray/tray_menu.hpp"
#include "fake_desktop.hpp"
#include "test_support.hpp"

namespace critterpal::app {
namespace {

namespace fs = std::filesystem;

// Drives the tray code with a desktop and a window host that write down what they are asked to do
// instead of doing it. The first tests check the language pick and the menu table as plain
// functions. The fixture then joins both fakes, a list of sent commands and a temporary config
// folder in one TrayCommandTarget, and handle_tray_command is judged by what those lists, the
// folder and the captured log hold afterwards. The lists grow with each call, so a test that loops
// over cases has to clear them between rows.
TEST(TrayLanguage, PicksFromTheFirstTwoBytesExactly) {
  const std::pair<const char*, TrayLanguage> cases[] = {
      {"zh", TrayLanguage::Chinese},   {"zh-CN", TrayLanguage::Chinese}, {"zh-TW", TrayLanguage::Chinese},
      {"ja", TrayLanguage::Japanese},  {"ja-JP", TrayLanguage::Japanese}, {"ZH", TrayLanguage::English},
      {"fr", TrayLanguage::English},   {"en-US", TrayLanguage::English}, {"z", TrayLanguage::English},
      {"", TrayLanguage::English},     {"jz", TrayLanguage::English},
  };
  for (const auto& [language, want] : cases) EXPECT_EQ(tray_language(language), want) << language;
}

TEST(TrayMenu, TwelveEntriesInOrderWithTwoSeparators) {
  // An empty id stands for a separator, here at positions 4 and 8. The position matters too,
  // because the labels below are looked up by index.
  const std::vector<std::string> ids = {"show",   "toggle_pause", "toggle_quiet",  "hide15", "",        "recall",
                                        "go_home", "switch_sprite", "",            "setting", "restart", "quit"};
  const auto japanese = tray_menu_entries(TrayLanguage::Japanese);
  // Stops the test on a wrong size, since the loop and the label checks index up to 11.
  ASSERT_EQ(japanese.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(japanese[i].id, ids[i]) << i;
  EXPECT_EQ(tray_menu_entries(TrayLanguage::English)[3].label, "Hide for 15 min");
  EXPECT_EQ(tray_menu_entries(TrayLanguage::Chinese)[9].label, "设置");
  EXPECT_EQ(japanese[11].label, "クライアントを終了");
  EXPECT_TRUE(japanese[4].separator() && japanese[8].separator());
  for (TrayLanguage language : {TrayLanguage::English, TrayLanguage::Chinese, TrayLanguage::Japanese})
    for (const auto& entry : tray_menu_entries(language))
      EXPECT_EQ(entry.label.find('_'), std::string::npos) << "no mnemonic marks: " << entry.label;
}

// Both methods call their callback before they return, so a test can look at the results right
// after handle_tray_command. Reopening reports true and opening reports false.
struct FakeWindows final : WindowHost {
  std::vector<std::string> calls;
  void reopen_main_window(shell::WindowConfig options, ReopenDone done) override {
    calls.push_back("reopen " + options.label);
    done(true);
  }
  void open_or_focus(shell::WindowConfig options, OpenDone done) override {
    calls.push_back("open or focus " + options.label);
    done(false);
  }
};

class TrayCommands : public ::testing::Test {
 protected:
  test::TempFolder root{"tray-commands"};
  test::FakeDesktop desktop;
  FakeWindows windows;
  const std::vector<shell::WindowConfig> configured{shell::WindowConfig{}};  // "main" by default
  std::vector<std::string> sent;
  test::CapturedLog log;
  // Declared last because its initialisers use the members above, which have to exist by then.
  TrayCommandTarget target{
      .desktop = desktop,
      .windows = windows,
      .configured_windows = configured,
      .emit_tray_command = [this](std::string_view command) { sent.emplace_back(command); },
      .config_dir = root.path(),
  };
};

// A row lists everything expected from one choice, so an empty list asserts that nothing of that
// kind happened. "show" without a main window reopens it and sends nothing, while "toggle_quiet"
// is sent even then. "hide15" does not show the window although it exists. Ids match exactly:
// "Quit" does nothing.
TEST_F(TrayCommands, EachChoiceShowsSendsOrOpensAsItsRowSays) {
  struct Case {
    std::string id;
    bool main_exists;
    std::vector<std::string> desktop_calls;
    std::vector<std::string> sent;
    std::vector<std::string> window_calls;
  };
  const std::vector<Case> cases = {
      {"show", true, {"show main"}, {"show"}, {}},
      {"show", false, {}, {}, {"reopen main"}},
      {"toggle_pause", true, {"show main"}, {"toggle_pause"}, {}},
      {"toggle_quiet", false, {}, {"toggle_quiet"}, {}},
      {"recall", true, {"show main"}, {"recall"}, {}},
      {"go_home", true, {"show main"}, {"go_home"}, {}},
      {"hide15", true, {}, {"hide15"}, {}},
      {"switch_sprite", true, {}, {}, {"open or focus setting"}},
      {"setting", true, {}, {}, {"open or focus setting"}},
      {"quit", true, {"quit 0"}, {}, {}},
      {"Quit", true, {}, {}, {}},
      {"", true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // The fakes belong to the fixture and outlive a row; without clearing, the calls of "show"
    // would appear again under "toggle_pause".
    desktop.calls.clear();
    windows.calls.clear();
    sent.clear();
    desktop.main_exists = c.main_exists;
    handle_tray_command(target, c.id);
    EXPECT_EQ(desktop.calls, c.desktop_calls) << c.id;
    EXPECT_EQ(sent, c.sent) << c.id;
    EXPECT_EQ(windows.calls, c.window_calls) << c.id;
  }
  // The log has gathered lines over all rows, so the test searches for the quit line instead of
  // comparing the whole text.
  EXPECT_NE(log.str().find("[critterpal::app::tray] Quit CritterPal"), std::string::npos) << log.str();
}

TEST_F(TrayCommands, AWindowThatCannotBeShownIsLoggedForShowOnlyAndTheEventStillGoes) {
  desktop.show_error = "no display";
  handle_tray_command(target, "show");
  handle_tray_command(target, "toggle_pause");
  handle_tray_command(target, "hide15");
  EXPECT_EQ(sent, (std::vector<std::string>{"show", "toggle_pause", "hide15"}));
  // Comparing the whole log also proves that the failed show behind "toggle_pause" left no line of
  // its own.
  EXPECT_EQ(log.str(), "[critterpal::app::tray] failed to show sprite window: no display\n");
}

TEST_F(TrayCommands, RestartClearsTheMarkerAndWritesItAgainWhenTheNewProcessCannotStart) {
  { std::ofstream(root.path() / kSessionMarker) << "1"; }
  // Starts as true so that the check below fails if the restart hook is not called at all.
  bool marker_during_restart = true;
  // Looks at the folder at the moment of the restart, the one point where the marker must be gone;
  // afterwards it is back.
  desktop.on_restart = [&] { marker_during_restart = fs::exists(root.path() / kSessionMarker); };
  handle_tray_command(target, "restart");
  EXPECT_FALSE(marker_during_restart);
  EXPECT_TRUE(fs::exists(root.path() / kSessionMarker)) << "this run goes on";
  EXPECT_EQ(log.str(), "[critterpal::app::tray] Restart CritterPal\n[critterpal::app::tray] Restart failed: exec refused\n");
}

}  // namespace
}  // namespace critterpal::app
