// One page's requests: small ones with nothing on the way finish at once, the rest on a worker, all in order.
#include "base/ordered_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using critterpal::base::OrderedLane;
using critterpal::base::WorkerPool;

namespace {

// The owner's thread is the test's: tasks handed back wait here until the test runs them.
class Owner {
 public:
  OrderedLane::ToOwner sink() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      arrived_.notify_all();
    };
  }
  // Runs what was handed back until `done` holds; false when nothing came for a long while.
  bool run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(60), [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

TEST(OrderedLane, LightWorkWithNothingOnTheWayFinishesAtOnceOnThePostingThread) {
  WorkerPool pool(2);
  Owner owner;
  OrderedLane lane(pool, owner.sink());
  std::thread::id worked;
  bool finished = false;
  lane.post(true, [&]() -> OrderedLane::Finish {
    worked = std::this_thread::get_id();
    return [&] { finished = true; };
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(worked, std::this_thread::get_id());
  EXPECT_EQ(owner.waiting(), 0u);
}

TEST(OrderedLane, OtherWorkRunsOnAWorkerAndFinishesOnlyOnTheOwnersThread) {
  WorkerPool pool(2);
  Owner owner;
  OrderedLane lane(pool, owner.sink());
  std::atomic<std::thread::id> worked{};
  std::thread::id finished_on;
  bool finished = false;
  lane.post(false, [&]() -> OrderedLane::Finish {
    worked = std::this_thread::get_id();
    return [&] {
      finished_on = std::this_thread::get_id();
      finished = true;
    };
  });
  EXPECT_FALSE(finished);
  ASSERT_TRUE(owner.run_until([&] { return finished; }));
  EXPECT_NE(worked.load(), std::this_thread::get_id());
  EXPECT_EQ(finished_on, std::this_thread::get_id());
}

TEST(OrderedLane, EveryMixOfLightAndOtherWorkFinishesInTheOrderPosted) {
  // L light, H other; the leading light ones finish at once, everything after the first H waits its turn.
  const std::vector<std::string> mixes = {"LL", "HL", "LHL", "HHLH", "LLHLLH", "HLLLLLLLLL"};
  for (const auto& mix : mixes) {
    SCOPED_TRACE(mix);
    WorkerPool pool(3);
    Owner owner;
    OrderedLane lane(pool, owner.sink());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < mix.size(); ++i)
      lane.post(mix[i] == 'L', [&order, i]() -> OrderedLane::Finish { return [&order, i] { order.push_back(i); }; });
    const std::size_t leading = mix.find('H') == std::string::npos ? mix.size() : mix.find('H');
    EXPECT_EQ(order.size(), leading);
    ASSERT_TRUE(owner.run_until([&] { return order.size() == mix.size(); }));
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    // All finished: light work is done at once again.
    lane.post(true, [&order]() -> OrderedLane::Finish { return [&order] { order.push_back(99); }; });
    EXPECT_EQ(order.back(), 99u);
  }
}

TEST(OrderedLane, WorkWithNothingToFinishStillKeepsTheLaneGoing) {
  WorkerPool pool(1);
  Owner owner;
  OrderedLane lane(pool, owner.sink());
  lane.post(false, []() -> OrderedLane::Finish { return {}; });
  bool finished = false;
  lane.post(true, [&]() -> OrderedLane::Finish { return [&] { finished = true; }; });
  ASSERT_TRUE(owner.run_until([&] { return finished; }));
  lane.post(true, []() -> OrderedLane::Finish { return {}; });
  EXPECT_EQ(owner.waiting(), 0u);
}

}  // namespace
