// Tasks run one after the other, in the order posted, on a worker pool's threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/worker_pool.hpp"

namespace critterpal::base {

class SerialQueue {
 public:
  explicit SerialQueue(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

  void post(std::function<void()> task);

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool draining = false;
  };
  static void drain(const std::shared_ptr<State>& state);
  WorkerPool& pool_;
  std::shared_ptr<State> state_;
};

}  // namespace critterpal::base
