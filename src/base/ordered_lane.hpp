// One source's pieces of work, each finished on the owner's thread in the order they came: a light piece with
// nothing earlier still on its way runs at once where it was posted; any other runs on the workers, in order,
// and hands its finish back to the owner's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/serial_queue.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::base {

class OrderedLane {
 public:
  using Finish = std::function<void()>;
  // Queues a task for a later turn of the owner's thread.
  using ToOwner = std::function<void(std::function<void()>)>;

  OrderedLane(WorkerPool& workers, ToOwner to_owner);

  // Owner's thread only. `work` runs here or on a worker and returns what to run next on the owner's thread.
  void post(bool light, std::function<Finish()> work);

 private:
  SerialQueue queue_;
  ToOwner to_owner_;
  // Posted to the workers and not yet finished; touched on the owner's thread only.
  std::shared_ptr<std::size_t> on_the_way_;
};

}  // namespace critterpal::base
