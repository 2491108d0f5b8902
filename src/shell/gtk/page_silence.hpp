// How long a shown page may stay silent before the host acts: a ping to ask whether it is alive, click-through
// after a few seconds, and an end of its web process after ten, a few times within a while at most. A page whose
// web process still runs is slow (a busy machine), not stuck: it is ended only after a minute of silence. A page
// that sends nothing of its own but answers every ping (the activation pill, an idle settings window) is asked
// less and less often, down to once every few seconds, since each ping wakes both processes; its silence then
// counts from a second before its next ping, so the steps after an unanswered ping keep their distances.
// Plain logic on a clock and process looks the caller passes, so it is tested without a display.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>

#include "base/proc_ticks.hpp"

namespace critterpal::shell {

// The main thread of each web process of the program at one look, by pid.
using ProcessLook = std::map<long, base::ThreadTime>;

// Whether a silent page's web process ran between two looks, or waits for a processor now (a busy machine may give
// a busy page no time between two looks; a stuck page's process waits on something without running). `own` is the
// process that serves the page, once it has said so; judged alone when both looks saw it. Otherwise which process is
// the page's is not known, and the page counts as running only when every process seen at both looks does.
inline bool page_process_runs(const ProcessLook& before, const ProcessLook& after, std::optional<long> own) {
  const auto ran = [&](long pid) {
    const auto was = before.find(pid);
    const auto is = after.find(pid);
    return is->second.runnable || is->second.ticks > was->second.ticks;
  };
  if (own && before.contains(*own) && after.contains(*own)) return ran(*own);
  bool compared = false;
  for (const auto& [pid, time] : after) {
    if (!before.contains(pid)) continue;
    if (!ran(pid)) return false;
    compared = true;
  }
  return compared;
}

class PageSilence {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kPingAfter{1000};
  static constexpr std::chrono::milliseconds kIdlePingEvery{4000};
  static constexpr std::chrono::milliseconds kUnansweredAfter{3000};
  static constexpr std::chrono::milliseconds kEndAfter{10000};
  static constexpr std::chrono::milliseconds kBusyEndAfter{60000};
  static constexpr std::size_t kMaxEnds = 3;
  static constexpr std::chrono::minutes kEndWindow{10};

  // Whether a page whose process keeps running is ended after a minute of silence (a window that holds what the
  // user typed keeps its page then, and is ended only when its process is stuck).
  enum class Busy { EndAfterAMinute, Wait };

  explicit PageSilence(Busy busy = Busy::EndAfterAMinute) : busy_policy_(busy) {}

  enum class Step {
    Nothing,
    Ping,        // ask the page whether it is alive; its answer is traffic too
    Unanswered,  // once per silent stretch: the page does not answer for now
    End,         // end the web process; the page is loaded again
    GiveUp,      // once per silent stretch: ended too often lately, left as it is
  };

  // The page became visible (mapped, not minimised): its silence counts from now.
  void shown(Clock::time_point now) {
    quiet_answers_ = 0;
    restart(now);
  }

  // Anything the page sent by itself. True for the first answer of a page loaded again after an End.
  bool heard(Clock::time_point now) {
    quiet_answers_ = 0;
    return answer(now);
  }

  // The answer to a ping: the page lives but has nothing to say, and the next ping may wait longer.
  bool ping_answered(Clock::time_point now) {
    quiet_answers_ = std::min(quiet_answers_ + 1, kMaxQuietAnswers);
    return answer(now);
  }

  // `working`: the page's web process has run since the last check, so it is not waiting for ever. A page found
  // busy is ended only once that many looks in a row found it not running: a busy machine may leave a busy one
  // waiting on something for a while.
  static constexpr int kIdleLooksToEnd = 3;

  Step check(Clock::time_point now, bool working = false) {
    const auto silent = now - counted_from_;
    const bool waited_for = silent >= kEndAfter && (silent < kBusyEndAfter || busy_policy_ == Busy::Wait);
    if (waited_for && working) {
      busy_ = true;
      idle_looks_ = 0;
    } else if (waited_for && busy_ && ++idle_looks_ < kIdleLooksToEnd) {
      // not running at this look; ended once it has not run at a few in a row
    } else if (silent >= kEndAfter) {
      while (!ends_.empty() && now - ends_.front() >= kEndWindow) ends_.pop_front();
      if (ends_.size() < kMaxEnds) {
        ends_.push_back(now);
        quiet_answers_ = 0;
        restart(now);  // the page loaded again gets its own full wait
        awaiting_return_ = true;
        return Step::End;
      }
      if (said_give_up_) return Step::Nothing;
      said_give_up_ = true;
      return Step::GiveUp;
    }
    if (silent >= kUnansweredAfter && !said_unanswered_) {
      said_unanswered_ = true;
      return Step::Unanswered;
    }
    // One ping a second while silent (each a look at whether the busy page still runs): an answer lost with a
    // replaced page never counts against it.
    if (silent >= kPingAfter && now - last_ping_ >= kPingAfter) {
      last_ping_ = now;
      return Step::Ping;
    }
    return Step::Nothing;
  }

  // The earliest time at which check() can return more than Nothing, until the page is heard or shown again: the
  // watchdog's one timer waits for it instead of checking all the time.
  Clock::time_point next_check() const {
    const Clock::time_point ping = std::max(counted_from_, last_ping_) + kPingAfter;
    // A busy page that is waited for is looked at with every ping, however long it stays busy.
    if (busy_ && busy_policy_ == Busy::Wait) return said_unanswered_ ? ping : std::min(ping, counted_from_ + kUnansweredAfter);
    const auto end_after = busy_ ? kBusyEndAfter : kEndAfter;
    Clock::time_point due = counted_from_ + end_after;
    // Ended too often and said so: the next end waits for the oldest to leave the window.
    if (ends_.size() >= kMaxEnds && said_give_up_) due = std::max(due, ends_.front() + kEndWindow);
    if (!said_unanswered_) due = std::min(due, counted_from_ + kUnansweredAfter);
    if (ping < counted_from_ + end_after) due = std::min(due, ping);
    return due;
  }

  // The silence has run past the end of a stuck page while its web process kept running.
  bool busy() const { return busy_; }

  Clock::duration silent_for(Clock::time_point now) const { return now - last_heard_; }

  // Silent past the point where the page counts as not answering: whether its process runs begins to matter.
  bool unanswered(Clock::time_point now) const { return now - counted_from_ >= kUnansweredAfter; }

 private:
  static constexpr int kMaxQuietAnswers = 8;

  bool answer(Clock::time_point now) {
    restart(now);
    const bool back = awaiting_return_;
    awaiting_return_ = false;
    return back;
  }

  void restart(Clock::time_point now) {
    last_heard_ = now;
    // 1 s after the page spoke, then 2 s, then every 4 s while it only answers pings.
    const auto first_ping = std::min<Clock::duration>(kPingAfter * (1 << quiet_answers_), kIdlePingEvery);
    counted_from_ = now + (first_ping - kPingAfter);
    last_ping_ = Clock::time_point{};
    said_unanswered_ = false;
    said_give_up_ = false;
    busy_ = false;
    idle_looks_ = 0;
  }

  Busy busy_policy_;
  bool awaiting_return_ = false;
  Clock::time_point last_heard_{};
  Clock::time_point counted_from_{};
  int quiet_answers_ = 0;
  Clock::time_point last_ping_{};
  bool said_unanswered_ = false;
  bool said_give_up_ = false;
  bool busy_ = false;
  int idle_looks_ = 0;
  std::deque<Clock::time_point> ends_;
};

}  // namespace critterpal::shell
