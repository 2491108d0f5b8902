// How long a shown page may stay silent before the host acts: a ping to ask whether it is alive, click-through
// after a few seconds, and an end of its web process after ten, a few times within a while at most. A page whose
// web process still runs is slow (a busy machine), not stuck: it is ended only after a minute of silence.
// Plain logic on a clock the caller passes, so it is tested without a display.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>

namespace critterpal::shell {

class PageSilence {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kPingAfter{1000};
  static constexpr std::chrono::milliseconds kUnansweredAfter{3000};
  static constexpr std::chrono::milliseconds kEndAfter{10000};
  static constexpr std::chrono::milliseconds kBusyEndAfter{60000};
  static constexpr std::size_t kMaxEnds = 3;
  static constexpr std::chrono::minutes kEndWindow{10};

  enum class Step {
    Nothing,
    Ping,        // ask the page whether it is alive; its answer is traffic too
    Unanswered,  // once per silent stretch: the page does not answer for now
    End,         // end the web process; the page is loaded again
    GiveUp,      // once per silent stretch: ended too often lately, left as it is
  };

  // The page became visible (mapped, not minimised): its silence counts from now.
  void shown(Clock::time_point now) { restart(now); }

  // Anything from the page: a command, or the answer to a ping. True for the first answer of a page loaded again
  // after an End.
  bool heard(Clock::time_point now) {
    restart(now);
    const bool back = awaiting_return_;
    awaiting_return_ = false;
    return back;
  }

  // `working`: the page's web process has run since the last check, so it is not waiting for ever.
  Step check(Clock::time_point now, bool working = false) {
    const auto silent = now - last_heard_;
    if (silent >= kEndAfter && working && silent < kBusyEndAfter) busy_ = true;
    else if (silent >= kEndAfter) {
      while (!ends_.empty() && now - ends_.front() >= kEndWindow) ends_.pop_front();
      if (ends_.size() < kMaxEnds) {
        ends_.push_back(now);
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
    const auto end_after = busy_ ? kBusyEndAfter : kEndAfter;
    Clock::time_point due = last_heard_ + end_after;
    // Ended too often and said so: the next end waits for the oldest to leave the window.
    if (ends_.size() >= kMaxEnds && said_give_up_) due = std::max(due, ends_.front() + kEndWindow);
    if (!said_unanswered_) due = std::min(due, last_heard_ + kUnansweredAfter);
    const Clock::time_point ping = std::max(last_heard_, last_ping_) + kPingAfter;
    if (ping < last_heard_ + end_after) due = std::min(due, ping);
    return due;
  }

  // The silence has run past the end of a stuck page while its web process kept running.
  bool busy() const { return busy_; }

  Clock::duration silent_for(Clock::time_point now) const { return now - last_heard_; }

 private:
  void restart(Clock::time_point now) {
    last_heard_ = now;
    last_ping_ = Clock::time_point{};
    said_unanswered_ = false;
    said_give_up_ = false;
    busy_ = false;
  }

  bool awaiting_return_ = false;
  Clock::time_point last_heard_{};
  Clock::time_point last_ping_{};
  bool said_unanswered_ = false;
  bool said_give_up_ = false;
  bool busy_ = false;
  std::deque<Clock::time_point> ends_;
};

}  // namespace critterpal::shell
