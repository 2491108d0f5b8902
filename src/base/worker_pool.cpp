#include "base/worker_pool.hpp"

#include <pthread.h>
#include <signal.h>

#include <memory>

namespace critterpal::base {

namespace {

// Each worker gets a stack of its own for the fatal-signal handler, so an overflow still leaves its record.
void give_thread_a_signal_stack() {
  constexpr std::size_t kBytes = 64 * 1024;
  thread_local std::unique_ptr<char[]> stack(new char[kBytes]);
  stack_t alt{};
  alt.ss_sp = stack.get();
  alt.ss_size = kBytes;
  ::sigaltstack(&alt, nullptr);
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  give_thread_a_signal_stack();
  // Named, so a profile or /proc tells the workers from the main thread.
  pthread_setname_np(pthread_self(), "worker");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace critterpal::base
