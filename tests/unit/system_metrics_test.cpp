// System signals: the processor formula, memory figures, the process scan and the three command bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dispatch/command_table.hpp"
#include "app/system_metrics/cpu_load.hpp"
#include "app/system_metrics/memory_figures.hpp"
#include "app/system_metrics/process_scan.hpp"
#include "app/system_metrics/system_signals.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::app;
using critterpal::test::TempFolder;
using nlohmann::json;

namespace {

// Runs the metric functions on literal text, on fixture folders laid out like /proc and on the
// real /proc. The parse functions take strings from case tables, the read functions take a folder,
// and collect_system_signals takes a SystemSources, which pairs a folder with a pause that changes
// the counters between two processor readings. Because that pause overwrites a file, snapshot
// tests work on a temporary copy of the fixture. The last test sends commands through a dispatcher
// whose tasks land in a vector, so the test decides when the queued work runs.
const fs::path kFixtures = fs::path(CRITTERPAL_SOURCE_DIR) / "tests/fixtures/proc";

// A writable copy of a fixture folder, links kept as links.
fs::path copy_fixture(const char* name, const TempFolder& into) {
  const fs::path target = into.path() / name;
  // copy_symlinks makes each link again with its own target. Without it the copy would follow the
  // links and fail on one whose target does not exist here.
  fs::copy(kFixtures / name, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return target;
}

// Sources over a fixture copy whose pause puts "stat.later" in the place of "stat".
SystemSources fixture_sources(const fs::path& root) {
  // root is captured by value because the pause is kept in the returned object and outlives the
  // reference parameter.
  return SystemSources{root, [root] {
                         // "stat" is already there, so without overwrite_existing copy_file would
                         // throw. After one pause both files are equal, so a second snapshot over
                         // the same copy would see counters that stand still.
                         fs::copy_file(root / "stat.later", root / "stat", fs::copy_options::overwrite_existing);
                       }};
}

// For each processor of the second reading, the rise of user, nice and system is divided by that
// rise plus the rise of idle, and the shares are averaged. In the first case user and system rise
// by 50 each and idle by 100, so 100 of 200 ticks give 50. A processor that adds 0 still counts in
// the average: shares of 50 and 0 give 25.
TEST(CpuLoad, MeanBusyShareOverTwoReadings) {
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    float percent;
  };
  const Case cases[] = {
      {"user and system are busy", "cpu0 100 0 100 800 0 0 0 0 0 0", "cpu0 150 0 150 900 0 0 0 0 0 0", 50.0f},
      {"nice is busy", "cpu0 0 10 0 0", "cpu0 0 40 0 10", 75.0f},
      {"iowait, irq, softirq and steal count for nothing", "cpu0 0 0 0 0 500 500 500 500",
       "cpu0 10 0 0 30 900 900 900 900", 25.0f},
      {"a processor whose counters stood still adds 0", "cpu0 0 0 0 0\ncpu1 7 7 7 7",
       "cpu0 50 0 0 50\ncpu1 7 7 7 7", 25.0f},
      {"the machine-wide line is not a processor", "cpu  1000 0 0 0\ncpu0 0 0 0 0", "cpu  2000 0 0 0\ncpu0 0 0 0 10",
       0.0f},
      {"counters that went back add 0", "cpu0 100 0 0 100", "cpu0 50 0 0 100", 0.0f},
      {"a processor only in the second reading adds 0", "cpu0 0 0 0 0", "cpu0 10 0 0 10\ncpu1 5 0 0 5", 25.0f},
      {"one busy tick in three", "cpu0 0 0 0 0", "cpu0 1 0 0 2", 100.0f / 3.0f},
      {"malformed lines are skipped", "cpu0 1 2\ncpuX 1 1 1 1\ncpu0 0 0 0 0", "cpu0 3 0 0 1", 75.0f},
      {"no processors give 0", "", "", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(cpu_percent(parse_cpu_ticks(c.first), parse_cpu_ticks(c.second)), c.percent);
  }
}

TEST(CpuLoad, ReadsPerProcessorCountersFromAProcFolder) {
  const auto ticks = read_cpu_ticks(kFixtures / "busy");
  // An assertion that stops the test, since the lines below index the second element.
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[1].index, 1u);
  EXPECT_EQ((std::vector<std::uint64_t>{ticks[1].user, ticks[1].nice, ticks[1].system, ticks[1].idle}),
            (std::vector<std::uint64_t>{200, 20, 100, 800}));
  EXPECT_TRUE(read_cpu_ticks(kFixtures / "no-such-folder").empty());
}

// Used memory is the total less the available figure, or less the free one when no available
// figure is given: 1700000 - 620000 = 1080000 kB, which is 63.529... percent of the total. With
// neither figure the result is 0, not 100.
TEST(Memory, PercentOfInstalledMemoryInUse) {
  struct Case {
    const char* what;
    const char* meminfo;
    double percent;
    const char* usage_reply;  // get_memory_usage, as sent
  };
  // The reply is compared as text, which fixes its digits: 63.52941 where the percent as a double
  // is 63.52941176470588. A total too large for 64 bits is held at the limit, so with 0 available
  // it still gives 100.
  const Case cases[] = {
      {"total less available", "MemTotal: 1700000 kB\nMemFree: 100000 kB\nMemAvailable: 620000 kB\n",
       63.52941176470588, "63.52941"},
      {"free memory when the kernel gives no available figure", "MemTotal: 1000 kB\nMemFree: 250 kB\n", 75.0, "75.0"},
      {"no installed memory", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0.0, "0.0"},
      {"no spare figure leaves used at 0", "MemTotal: 1000 kB\n", 0.0, "0.0"},
      {"nothing readable", "garbage\n", 0.0, "0.0"},
      {"figures beyond 64 bits saturate", "MemTotal: 99999999999999999999 kB\nMemAvailable: 0 kB\n", 100.0, "100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryFigures figures = parse_meminfo(c.meminfo);
    EXPECT_EQ(memory_percent(figures), c.percent);
    EXPECT_EQ(memory_usage_json(figures).dump(), c.usage_reply);
  }
  const MemoryFigures busy = read_memory_figures(kFixtures / "busy");
  // The kB figures of the file come back as bytes, hence the factor 1024.
  EXPECT_EQ(busy.installed, 1700000ull * 1024);
  EXPECT_EQ(busy.used, 1080000ull * 1024);
  EXPECT_EQ(read_memory_figures(kFixtures / "no-such-folder").installed, 0u);
}

TEST(ProcessScan, MatchesLowerCasedNamesAgainstBothTables) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool music;
    bool meeting;
  };
  const Case cases[] = {
      {"capital letters", {"Spotify"}, true, false},
      {"a name that starts with a fragment", {"ZoomLauncher"}, false, true},
      {"a name that ends in a blank and a fragment", {"Microsoft Teams"}, false, true},
      {"the word Music alone", {"Music"}, false, false},
      {"both, player first", {"bash", "rhythmbox", "webex"}, true, true},
      {"both, meeting first", {"skype", "bash", "AIMP"}, true, true},
      {"bad bytes around a name", {"\xff\xfeSPOTIFY\xc0"}, true, false},
      {"bad bytes inside a name break it", {"spot\xffify"}, false, false},
      {"a cut multi-byte sequence", {"\xe6\x97zoom"}, false, true},
      {"non-ASCII capitals lower-case too", {"\xc3\x84pple Music", "\xe2\x84\xaauwo"}, true, false},  // Kelvin sign K
      {"dotted capital I lower-cases to i and a combining dot", {"MUS\xc4\xb0" "CBEE"}, false, false},
      {"a table fragment with a hyphen", {"LX-Music Desktop"}, true, false},
      {"no processes", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AppPresence found = scan_process_names(c.names);
    EXPECT_EQ(found.music, c.music);
    EXPECT_EQ(found.meeting, c.meeting);
  }
  // The stray byte becomes the replacement character U+FFFD instead of vanishing, which is why a
  // bad byte inside a name keeps its two halves from joining into a match.
  EXPECT_EQ(lower_case_name("A\xff\xc3\x89"), "a\xef\xbf\xbd\xc3\xa9");
  EXPECT_EQ(lower_case_name("\xc4\xb0"), "i\xcc\x87");
}

TEST(ProcessScan, NamesComeFromTheExecutableThenCommandLineThenComm) {
  std::vector<std::string> names = list_process_names(kFixtures / "busy");
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  // Strings compare by unsigned bytes, which puts the name starting with 0xff last.
  std::sort(names.begin(), names.end());
  // The bad bytes are still in the list: names are collected raw and made valid later, by
  // lower_case_name.
  EXPECT_EQ(names, (std::vector<std::string>{"Microsoft Teams", "ZoomLauncher", "bash", "kworker/0:1",
                                             "\xff\xfeSPOTIFY\xc0"}));
  EXPECT_TRUE(list_process_names(kFixtures / "idle").empty());
  EXPECT_TRUE(list_process_names(kFixtures / "no-such-folder").empty());
}

TEST(SystemSignals, OneSnapshotOfAProcFolder) {
  TempFolder temp("signals");
  // The replies are whole JSON texts with keys in alphabetical order, as nlohmann::json keeps
  // them. The processor figure is a float widened to double, hence 57.14285659790039 and not
  // 57.142857142857146.
  const struct {
    const char* fixture;
    const char* reply;
  } cases[] = {
      {"busy",
       R"({"cpuPercent":57.14285659790039,"foregroundProcess":null,"meetingAppRunning":true,)"
       R"("memPercent":63.52941176470588,"musicAppRunning":true})"},
      {"idle",
       R"({"cpuPercent":0.0,"foregroundProcess":null,"meetingAppRunning":false,"memPercent":0.0,)"
       R"("musicAppRunning":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path root = copy_fixture(c.fixture, temp);
    EXPECT_EQ(system_signals_json(collect_system_signals(fixture_sources(root))).dump(), c.reply);
  }
  // JSON has no form for NaN or infinity, so both fields must already hold null before the object
  // is written out.
  SystemSignals odd;
  odd.cpu_percent = std::nanf("");
  odd.mem_percent = INFINITY;
  const json written = system_signals_json(odd);
  EXPECT_TRUE(written["cpuPercent"].is_null());
  EXPECT_TRUE(written["memPercent"].is_null());
}

TEST(SystemSignals, ThisMachinesProcFolderGivesFigures) {
  // The pause does nothing here, so the two readings may be equal and 0 percent is a valid result;
  // memory in use must be above 0.
  const SystemSignals signals = collect_system_signals(SystemSources{"/proc", [] {}});
  EXPECT_GE(signals.cpu_percent, 0.0f);
  EXPECT_LE(signals.cpu_percent, 100.0f);
  EXPECT_GT(signals.mem_percent, 0.0);
  EXPECT_LT(signals.mem_percent, 100.0);
  EXPECT_FALSE(signals.foreground_process.has_value());
  // At least this test's own process has to be listed.
  EXPECT_FALSE(list_process_names("/proc").empty());
}

TEST(SystemCommands, SignalsRunAsATaskTheOthersReplyAtOnce) {
  TempFolder temp("commands");
  const fs::path root = copy_fixture("busy", temp);
  std::vector<std::function<void()>> queued;
  // The dispatcher hands its tasks to this function, which stores them without running them. The
  // vector is captured by reference and so is declared before the dispatcher.
  CommandDispatcher commands([&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
  register_system_commands(commands, fixture_sources(root));

  std::vector<std::string> replies;
  // Keeps the JSON text of a good reply or the error text of a refusal, in order of arrival.
  const auto record = [&replies](critterpal::shell::CommandReply r) { replies.push_back(r ? r->dump() : r.error()); };
  const auto caller = critterpal::test::page_caller("main");
  ASSERT_TRUE(commands.dispatch_command("get_memory_usage", json::object(), caller, record));
  ASSERT_TRUE(commands.dispatch_command("get_battery_status", json::object(), caller, record));
  ASSERT_TRUE(commands.dispatch_command("get_system_signals", json::object(), caller, record));
  // Two replies after three commands: the signals body is still waiting in the queue.
  EXPECT_EQ(replies, (std::vector<std::string>{"63.52941", R"({"charging":false,"percent":null})"}));
  ASSERT_EQ(queued.size(), 1u);
  // Runs the body on this thread, so its reply is there when the call returns.
  queued.front()();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(json::parse(replies[2])["musicAppRunning"], true);

  // Every call is fresh: a second battery query gives the same fixed object.
  ASSERT_TRUE(commands.dispatch_command("get_battery_status", json{{"extra", 1}}, caller, record));
  // The unexpected "extra" argument changes nothing in the reply.
  EXPECT_EQ(replies.back(), R"({"charging":false,"percent":null})");
}

}  // namespace
