#include "turn_queue.h"

namespace orva::test {

std::shared_ptr<TurnQueue> TurnQueue::make(std::shared_ptr<Clock> clock) {
  // Not attached to the clock: the clock would wait for it from the test's thread, which is the
  // only thread that runs it.
  return std::shared_ptr<TurnQueue>(new TurnQueue(std::move(clock)));
}

void TurnQueue::async(Work work) {
  std::lock_guard guard(lock_);
  pending_.push_back(std::move(work));
}

std::size_t TurnQueue::pending() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

std::size_t TurnQueue::runTurn() {
  std::deque<Work> turn;
  {
    std::lock_guard guard(lock_);
    turn.swap(pending_);
  }
  for (auto& work : turn) work();
  return turn.size();
}

}  // namespace orva::test
