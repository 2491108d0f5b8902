/*
 * Gives each queue at most one drain job on the pool: `draining`, guarded by the mutex, is set by
 * the post that submits the job and cleared when the job finds no task left.
 */
#include "base/serial_queue.hpp"

namespace critterpal::base {

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->draining) return;
    state_->draining = true;
  }
  pool_.submit([state = state_] { drain(state); });
}

void SerialQueue::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(state->mutex);
      if (state->tasks.empty()) {
        state->draining = false;
        return;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
}

}  // namespace critterpal::base
