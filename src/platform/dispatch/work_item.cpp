/*
 * One atomic step out of pending decides between cancel() and perform(); the loser does nothing.
 */
#include "platform/dispatch/work_item.h"

namespace orva {

void WorkItem::cancel() {
  auto expected = State::pending;
  if (!state_.compare_exchange_strong(expected, State::cancelled)) return;
  std::function<void()> canceller;
  {
    std::lock_guard lock(cancellerLock_);
    canceller.swap(canceller_);
  }
  if (canceller) canceller();
}

void WorkItem::perform() {
  auto expected = State::pending;
  if (!state_.compare_exchange_strong(expected, State::started)) return;
  Work work;
  // Frees the captures after the run, even while the item is kept.
  work.swap(work_);
  work();
}

void WorkItem::setCanceller(std::function<void()> canceller) {
  {
    std::lock_guard lock(cancellerLock_);
    // cancel() sets the state before locking, so the canceller is either stored in time or run
    // below.
    if (!isCancelled()) {
      canceller_ = std::move(canceller);
      return;
    }
  }
  canceller();
}

}  // namespace orva
