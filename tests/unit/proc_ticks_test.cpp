/*
 * Checks the reading of processor time and run state from process files in the kernel's format.
 * One helper writes the stat lines for all three tests: the first two parse such lines directly,
 * the third lays out a small process tree in a temporary folder and asks for the main threads of
 * one parent's children. The root folder is passed in, so no real process is involved.
 */
#include "base/proc_ticks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

using critterpal::base::children_main_threads;
using critterpal::base::ThreadTime;
using critterpal::base::stat_time;
using critterpal::test::TempFolder;
using critterpal::test::write_file;

namespace {

// A stat line as the kernel writes it, with utime and stime where they stand (fields 14 and 15).
std::string stat_line(const std::string& comm, unsigned long utime, unsigned long stime, char state = 'S') {
  // The name may itself hold spaces and parentheses, so the fields can only be counted from the
  // last closing one.
  return "4242 (" + comm + ") " + state + " 1 4242 4242 0 -1 4194560 1200 0 3 0 " + std::to_string(utime) + " " +
         std::to_string(stime) + " 0 0 20 0 12 0 987654 123456789 9000 18446744073709551615\n";
}

}  // namespace

// Ticks are the sum of both times, 120 + 30 = 150 in the first case. The fourth sum nearly fills
// 64 bits and would be damaged by a signed or floating-point type. A line that ends early or holds
// "12x" gives no value rather than a partial one.
TEST(ProcTicks, ReadsUserAndSystemTicksWhateverTheNameHolds) {
  const struct {
    std::string stat;
    std::optional<std::uint64_t> ticks;
  } cases[] = {
      {stat_line("WebKitWebProces", 120, 30), 150},
      {stat_line("a (b) c", 7, 0), 7},
      {stat_line(") ) (", 0, 0), 0},
      {stat_line("x", 18446744073709551000ul, 0), 18446744073709551000ull},
      {"4242 (cut) S 1 4242 4242 0 -1 4194560 1200", std::nullopt},
      {"4242 (bad) S 1 4242 4242 0 -1 4194560 1200 0 3 0 12x 5 0", std::nullopt},
      {"no parenthesis at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto time = stat_time(c.stat);
    EXPECT_EQ(time ? std::optional(time->ticks) : std::nullopt, c.ticks) << c.stat;
  }
}

TEST(ProcTicks, AThreadWaitingForAProcessorIsRunnableOneWaitingForAnythingElseIsNot) {
  // The name contains state letters too, so reading the first one found would go wrong. Ticks are
  // 5 + 1 = 6 throughout.
  for (const auto& [state, runnable] : {std::pair{'R', true}, {'S', false}, {'D', false}, {'T', false}})
    EXPECT_EQ(stat_time(stat_line("R (S) D", 5, 1, state)), (ThreadTime{6, runnable})) << state;
}

TEST(ProcTicks, ReadsTheMainThreadOfEachNamedChildOnly) {
  TempFolder proc("proc-ticks");
  const auto& root = proc.path();
  // The parent's two threads each started children; one child ended after it was listed.
  write_file(root / "100/task/100/children", "201 202 ");
  // Process 299 is listed but gets no folder, and must be skipped without spoiling the others.
  write_file(root / "100/task/101/children", "203 299\n");
  for (const auto& [pid, comm, main, other] : {std::tuple{201, "WebKitWebProces", 40, 1000}, {202, "WebKitNetworkPr", 500, 0},
                                               {203, "WebKitWebProces", 2, 0}}) {
    const auto dir = root / std::to_string(pid);
    write_file(dir / "comm", std::string(comm) + "\n");
    // The system time is 1 each time, so the expected ticks are 41, 501 and 3. Only 203 is
    // runnable.
    write_file(dir / "task" / std::to_string(pid) / "stat", stat_line(comm, main, 1, pid == 203 ? 'R' : 'S'));
    // Another thread of the same process: its time is not the main thread's.
    write_file(dir / "task" / std::to_string(pid + 1000) / "stat", stat_line(comm, other, 0));
  }
  using Times = std::map<long, ThreadTime>;
  // The kernel cuts names to 15 characters, hence the missing last letters. Process 201 must give
  // 41, without the 1000 ticks of its other thread.
  EXPECT_EQ(children_main_threads(root, 100, "WebKitWebProces"), (Times{{201, {41, false}}, {203, {3, true}}}));
  EXPECT_EQ(children_main_threads(root, 100, "WebKitNetworkPr"), (Times{{202, {501, false}}}));
  EXPECT_EQ(children_main_threads(root, 100, "nothing"), Times{});
  // A parent without a folder gives an empty result, not an error.
  EXPECT_EQ(children_main_threads(root, 555, "WebKitWebProces"), Times{});
}
