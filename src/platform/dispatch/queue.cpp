/*
 * Builds delayed and blocking calls on top of async() and the clock.
 */
#include "platform/dispatch/queue.h"

#include <algorithm>
#include <future>

#include "platform/check.h"

namespace orva {

WorkItemRef Queue::asyncAfter(Duration delay, Work work, ClockKind kind) {
  auto item = std::make_shared<WorkItem>(std::move(work));
  // Passed weakly, so an armed delay alone keeps no queue alive.
  clock_->arm(weak_from_this(), kind, std::max(delay, Duration::zero()), item);
  return item;
}

void Queue::syncWork(const Work& work) {
  if (isCurrent()) failCheck("sync called on the queue's own thread: " + label());
  std::promise<void> done;
  async([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  // Waiting here keeps the locals captured by reference alive, and rethrows what the work threw.
  done.get_future().get();
}

}  // namespace orva
