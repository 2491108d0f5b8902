#include "shell/gtk/page_silence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using critterpal::shell::PageSilence;
using Step = PageSilence::Step;
using namespace std::chrono_literals;

namespace {

// The steps of checks every 500 ms from `from` (exclusive) to `to` (inclusive), leaving out Nothing.
std::vector<std::pair<std::chrono::milliseconds, Step>> steps(PageSilence& s, PageSilence::Clock::time_point t0,
                                                              std::chrono::milliseconds from,
                                                              std::chrono::milliseconds to) {
  std::vector<std::pair<std::chrono::milliseconds, Step>> out;
  for (auto at = from + 500ms; at <= to; at += 500ms)
    if (Step step = s.check(t0 + at); step != Step::Nothing) out.emplace_back(at, step);
  return out;
}

}  // namespace

TEST(PageSilence, ATalkingPageIsLeftAlone) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  for (auto at = 0ms; at < 60s; at += 500ms) {
    s.heard(t0 + at);
    EXPECT_EQ(s.next_check(), t0 + at + PageSilence::kPingAfter);
    EXPECT_EQ(s.check(t0 + at + 100ms), Step::Nothing);
  }
}

TEST(PageSilence, ASilentPageIsPingedEverySecondPassesClicksAtThreeAndIsEndedAtTen) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  const auto seen = steps(s, t0, 0ms, 10s);
  const std::vector<std::pair<std::chrono::milliseconds, Step>> want = {
      {1000ms, Step::Ping}, {2000ms, Step::Ping}, {3000ms, Step::Unanswered}, {3500ms, Step::Ping},
      {4500ms, Step::Ping}, {5500ms, Step::Ping}, {6500ms, Step::Ping},       {7500ms, Step::Ping},
      {8500ms, Step::Ping}, {9500ms, Step::Ping}, {10000ms, Step::End}};
  EXPECT_EQ(seen, want);
}

TEST(PageSilence, AnAnswerAfterThePassStartsTheCountAfresh) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  (void)steps(s, t0, 0ms, 4s);
  s.heard(t0 + 4s);
  const auto seen = steps(s, t0, 4s, 7s);
  const std::vector<std::pair<std::chrono::milliseconds, Step>> want = {
      {5000ms, Step::Ping}, {6000ms, Step::Ping}, {7000ms, Step::Unanswered}};
  EXPECT_EQ(seen, want);
}

TEST(PageSilence, TheFirstAnswerAfterAnEndIsTheOneThatSaysThePageIsBack) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  EXPECT_FALSE(s.heard(t0 + 1s));
  (void)steps(s, t0, 1s, 11s);
  s.shown(t0 + 12s);  // shown again meanwhile: still waiting for the page
  EXPECT_TRUE(s.heard(t0 + 13s));
  EXPECT_FALSE(s.heard(t0 + 14s));
}

TEST(PageSilence, EndsThreeTimesInTenMinutesThenSaysOnceItLeavesThePage) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  auto t = t0;
  s.shown(t);
  std::vector<Step> ends;
  for (int i = 0; i < 6 * 60; ++i) {  // three minutes of checks, the page never answering
    t += 500ms;
    if (Step step = s.check(t); step == Step::End || step == Step::GiveUp) ends.push_back(step);
  }
  EXPECT_EQ(ends, (std::vector<Step>{Step::End, Step::End, Step::End, Step::GiveUp}));
  // Ten minutes after the first end (at 10 s) there is room for one more, and not before.
  EXPECT_EQ(s.check(t0 + 10s + 10min - 500ms), Step::Nothing);
  EXPECT_EQ(s.check(t0 + 10s + 10min), Step::End);
}

namespace {

// The steps of checks run only at each next_check(), as the watchdog's one timer runs them, up to `to`; a check
// there that finds Nothing is a wasted wake-up and is kept too.
std::vector<std::pair<std::chrono::milliseconds, Step>> steps_at_deadlines(PageSilence& s, PageSilence::Clock::time_point t0,
                                                                           std::chrono::milliseconds to) {
  std::vector<std::pair<std::chrono::milliseconds, Step>> out;
  for (;;) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(s.next_check() - t0);
    if (at > to) return out;
    out.emplace_back(at, s.check(t0 + at));
  }
}

}  // namespace

TEST(PageSilence, ItsDeadlinesGiveTheSameStepsWithNoCheckInBetween) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  const std::vector<std::pair<std::chrono::milliseconds, Step>> want = {
      {1000ms, Step::Ping}, {2000ms, Step::Ping}, {3000ms, Step::Unanswered}, {3000ms, Step::Ping},
      {4000ms, Step::Ping}, {5000ms, Step::Ping}, {6000ms, Step::Ping},       {7000ms, Step::Ping},
      {8000ms, Step::Ping}, {9000ms, Step::Ping}, {10000ms, Step::End}};
  EXPECT_EQ(steps_at_deadlines(s, t0, 10s), want);
}

TEST(PageSilence, AfterThreeEndsTheNextDeadlineIsWhenTheOldestLeavesTheWindow) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  const auto seen = steps_at_deadlines(s, t0, 10min);
  std::vector<std::pair<std::chrono::milliseconds, Step>> ends;
  for (const auto& step : seen)
    if (step.second == Step::End || step.second == Step::GiveUp) ends.push_back(step);
  EXPECT_EQ(ends, (std::vector<std::pair<std::chrono::milliseconds, Step>>{
                      {10s, Step::End}, {20s, Step::End}, {30s, Step::End}, {40s, Step::GiveUp}}));
  for (const auto& step : seen) EXPECT_NE(step.second, Step::Nothing) << step.first.count();
  EXPECT_EQ(s.next_check(), t0 + 10s + 10min);
  EXPECT_EQ(s.check(t0 + 10s + 10min), Step::End);
}

TEST(PageSilence, APageWhoseProcessRunsIsEndedOnlyAfterAMinuteOrOnceItStopsRunning) {
  const struct {
    const char* what;
    // Whether the web process ran before each check from 10 s on; the last entry holds from then on.
    std::vector<bool> working;
    std::chrono::milliseconds ended_at;
  } cases[] = {
      {"stuck", {false}, 10s},
      {"busy for good", {true}, 60s},
      {"busy, then stuck: ended at the third look in a row that finds it not running", {true, true, true, true, true, false}, 17s},
      {"busy, with looks that find it waiting in between", {true, false, false, true, false, true}, 60s},
  };
  for (const auto& c : cases) {
    PageSilence s;
    const auto t0 = PageSilence::Clock::now();
    s.shown(t0);
    std::size_t looks = 0;
    std::chrono::milliseconds ended{0};
    for (;;) {
      const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(s.next_check() - t0);
      ASSERT_LE(at, 61s) << c.what;
      bool working = false;
      if (at >= PageSilence::kEndAfter) working = c.working[std::min(looks++, c.working.size() - 1)];
      if (s.check(t0 + at, working) == Step::End) {
        ended = at;
        break;
      }
    }
    EXPECT_EQ(ended, c.ended_at) << c.what;
  }
}

TEST(PageSilence, ABusyPageThatAnswersGetsTheShortWaitAgain) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  (void)steps(s, t0, 0ms, 9500ms);
  EXPECT_EQ(s.check(t0 + 10s, true), Step::Nothing);
  EXPECT_TRUE(s.busy());
  // Still pinged every second while it gets its longer wait.
  EXPECT_EQ(s.next_check(), t0 + 10500ms);
  s.heard(t0 + 20s);
  EXPECT_FALSE(s.busy());
  EXPECT_EQ(s.check(t0 + 30s, false), Step::End);
}

TEST(PageSilence, AnIdlePageThatAnswersIsAskedLessOftenDownToEveryFourSecondsUntilItSpeaks) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  // Each ping answered at once: the gaps grow 1, 2, 4, 4 s.
  std::vector<std::chrono::milliseconds> pings;
  for (auto at = 100ms; at <= 15s; at += 100ms) {
    const Step step = s.check(t0 + at);
    EXPECT_TRUE(step == Step::Nothing || step == Step::Ping) << at.count();
    if (step == Step::Ping) {
      pings.push_back(at);
      s.ping_answered(t0 + at);
    }
  }
  EXPECT_EQ(pings, (std::vector<std::chrono::milliseconds>{1000ms, 3000ms, 7000ms, 11000ms, 15000ms}));
  EXPECT_EQ(s.next_check(), t0 + 19s);
  // A command of its own: pinged a second after it again.
  s.heard(t0 + 16s);
  EXPECT_EQ(s.next_check(), t0 + 17s);
}

TEST(PageSilence, AnIdlePageThatStopsAnsweringKeepsTheStepsAfterItsFirstUnansweredPing) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  EXPECT_EQ(s.check(t0 + 1s), Step::Ping);
  s.ping_answered(t0 + 1s);
  EXPECT_EQ(s.check(t0 + 3s), Step::Ping);
  s.ping_answered(t0 + 3s);
  EXPECT_FALSE(s.unanswered(t0 + 8900ms));
  EXPECT_TRUE(s.unanswered(t0 + 9s));
  // Hung from here: the next ping is due 4 s after the last answer, the pass 2 s and the end 9 s after that ping.
  const auto seen = steps(s, t0, 3s, 16s);
  const std::vector<std::pair<std::chrono::milliseconds, Step>> want = {
      {7000ms, Step::Ping},  {8000ms, Step::Ping},  {9000ms, Step::Unanswered}, {9500ms, Step::Ping},
      {10500ms, Step::Ping}, {11500ms, Step::Ping}, {12500ms, Step::Ping},      {13500ms, Step::Ping},
      {14500ms, Step::Ping}, {15500ms, Step::Ping}, {16000ms, Step::End}};
  EXPECT_EQ(seen, want);
  // The page loaded again is asked a second after its start, as any new page.
  EXPECT_EQ(s.next_check(), t0 + 17s);
}

namespace {

using critterpal::base::ThreadTime;
using critterpal::shell::ProcessLook;

// How a web process's main thread looks over time.
enum class Runs {
  Busy,     // gets processor time, and is seen waiting for more at every other look
  Starved,  // waits for a processor and gets none
  Idle,     // sleeps: an idle page, or a stuck one
};

ThreadTime look_at(Runs runs, std::chrono::milliseconds at) {
  switch (runs) {
    case Runs::Busy: return {static_cast<std::uint64_t>(at.count() / 10), (at.count() / 1000) % 2 == 0};
    case Runs::Starved: return {500, true};
    case Runs::Idle: return {500, false};
  }
  return {};
}

constexpr long kOwn = 101;
constexpr long kOther = 202;

struct Silent {
  PageSilence::Step step;
  std::chrono::milliseconds at;
};

// A page that never answers, checked at each of its deadlines as the watchdog does, with a look at the processes at
// every check from the moment it counts as not answering: the first End or GiveUp, or none before `until`.
std::optional<Silent> first_end(PageSilence& s, const std::function<ProcessLook(std::chrono::milliseconds)>& looks,
                                std::optional<long> own, std::chrono::milliseconds until) {
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  std::optional<ProcessLook> before;
  for (;;) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(s.next_check() - t0);
    if (at > until) return std::nullopt;
    bool working = false;
    if (s.unanswered(t0 + at)) {
      const ProcessLook now = looks(at);
      working = before && critterpal::shell::page_process_runs(*before, now, own);
      before = now;
    }
    if (const Step step = s.check(t0 + at, working); step == Step::End || step == Step::GiveUp) return Silent{step, at};
  }
}

}  // namespace

TEST(PageSilence, APageIsJudgedByItsOwnWebProcess) {
  using Looks = std::function<ProcessLook(std::chrono::milliseconds)>;
  const auto two = [](Runs own, Runs other) -> Looks {
    return [=](std::chrono::milliseconds at) { return ProcessLook{{kOwn, look_at(own, at)}, {kOther, look_at(other, at)}}; };
  };
  const auto busy_then_stuck = [](std::chrono::milliseconds at) {
    const ThreadTime own = at < 20s ? look_at(Runs::Busy, at) : ThreadTime{2000, false};
    return ProcessLook{{kOwn, own}, {kOther, look_at(Runs::Idle, at)}};
  };
  constexpr auto kOverlay = PageSilence::Busy::EndAfterAMinute;
  constexpr auto kSettings = PageSilence::Busy::Wait;
  const struct {
    const char* what;
    Looks looks;
    std::optional<long> own;
    PageSilence::Busy busy;
    std::optional<std::chrono::milliseconds> ended_at;  // within five minutes
  } cases[] = {
      {"busy, another process idle", two(Runs::Busy, Runs::Idle), kOwn, kOverlay, 60s},
      {"stuck, another process busy", two(Runs::Idle, Runs::Busy), kOwn, kOverlay, 10s},
      {"starved: waiting for a processor, no time", two(Runs::Starved, Runs::Idle), kOwn, kOverlay, 60s},
      {"stuck: neither running nor waiting for a processor", two(Runs::Idle, Runs::Idle), kOwn, kOverlay, 10s},
      {"the settings page busy past the minute", two(Runs::Busy, Runs::Idle), kOwn, kSettings, std::nullopt},
      {"the settings page starved past the minute", two(Runs::Starved, Runs::Busy), kOwn, kSettings, std::nullopt},
      {"the settings page stuck", two(Runs::Idle, Runs::Busy), kOwn, kSettings, 10s},
      // Three looks in a row that find it not running, a second apart, after the one at 20 s that saw it run.
      {"the settings page busy for 20 s, then stuck", busy_then_stuck, kOwn, kSettings, 23s},
      {"own process not known: another idle one counts against it", two(Runs::Busy, Runs::Idle), std::nullopt, kOverlay, 10s},
      {"own process not known: all running", two(Runs::Busy, Runs::Starved), std::nullopt, kOverlay, 60s},
      {"own process not among the looks: judged by all", two(Runs::Busy, Runs::Idle), 303, kOverlay, 10s},
  };
  for (const auto& c : cases) {
    PageSilence s(c.busy);
    const auto ended = first_end(s, c.looks, c.own, 5min);
    if (!c.ended_at) {
      EXPECT_FALSE(ended) << c.what << ": ended at " << ended->at.count() << " ms";
      continue;
    }
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(ended->step, Step::End) << c.what;
    EXPECT_EQ(ended->at, *c.ended_at) << c.what;
  }
}

TEST(PageSilence, APageThatNeverAnswersIsEndedAgainEveryTenMinutesAfterItsGiveUp) {
  PageSilence s;
  const auto t0 = PageSilence::Clock::now();
  s.shown(t0);
  std::vector<std::chrono::milliseconds> ends;
  std::size_t give_ups = 0;
  for (;;) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(s.next_check() - t0);
    if (at > 65min) break;
    const Step step = s.check(t0 + at);
    if (step == Step::End) ends.push_back(at);
    if (step == Step::GiveUp) ++give_ups;
  }
  // Three ends in the first minute, then each ten minutes after the one three back: never left for good.
  ASSERT_EQ(ends.size(), 21u);
  for (std::size_t i = 3; i < ends.size(); ++i) EXPECT_EQ(ends[i], ends[i - 3] + 10min) << i;
  EXPECT_EQ(give_ups, 7u);
}
