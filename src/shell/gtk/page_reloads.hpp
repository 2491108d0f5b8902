// When a page whose web process ended is loaded again: at once, as long as it was loaded at most a few times within
// the last minute, else as soon as that holds again. A page that keeps crashing costs a few loads a minute and is
// never left empty. Plain logic on a clock the caller passes, so it is tested without a display.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace critterpal::shell {

class PageReloads {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxLoads = 3;
  static constexpr std::chrono::minutes kWindow{1};

  // The page's process ended at `now`: when to load it again, `now` or later. Each call is one load.
  Clock::time_point next_load(Clock::time_point now) {
    Clock::time_point at = now;
    if (loads_.size() >= kMaxLoads) at = std::max(at, loads_[loads_.size() - kMaxLoads] + kWindow);
    loads_.push_back(at);
    while (loads_.size() > kMaxLoads) loads_.pop_front();
    return at;
  }

 private:
  std::deque<Clock::time_point> loads_;  // the last few, in order
};

}  // namespace critterpal::shell
