#include "base/ordered_lane.hpp"

#include <utility>

namespace critterpal::base {

OrderedLane::OrderedLane(WorkerPool& workers, ToOwner to_owner)
    : queue_(workers), to_owner_(std::move(to_owner)), on_the_way_(std::make_shared<std::size_t>(0)) {}

void OrderedLane::post(bool light, std::function<Finish()> work) {
  if (light && *on_the_way_ == 0) {
    // Nothing earlier can still finish after this one: no hop to a worker and back.
    if (Finish finish = work()) finish();
    return;
  }
  ++*on_the_way_;
  queue_.post([work = std::move(work), to_owner = to_owner_, on_the_way = on_the_way_] {
    to_owner([finish = work(), on_the_way] {
      --*on_the_way;
      if (finish) finish();
    });
  });
}

}  // namespace critterpal::base
