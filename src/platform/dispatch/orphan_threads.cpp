#include "platform/dispatch/orphan_threads.h"

#include <cstdlib>

namespace orva {

OrphanThreads& OrphanThreads::shared() {
  // Never destroyed: orphans may still be adopted while static objects are torn down.
  static auto* threads = [] {
    auto* made = new OrphanThreads();
    std::atexit([] { shared().joinAll(std::chrono::seconds(2)); });
    return made;
  }();
  return *threads;
}

void OrphanThreads::adopt(std::thread thread, Finished finished) {
  std::unique_lock lock(lock_);
  joinFinishedLocked(lock);
  orphans_.push_back({std::move(thread), std::move(finished)});
}

void OrphanThreads::notifyFinished() {
  { std::lock_guard lock(lock_); }
  changed_.notify_all();
}

void OrphanThreads::joinAll(std::chrono::milliseconds patience) {
  std::unique_lock lock(lock_);
  changed_.wait_for(lock, patience, [&] {
    for (const auto& orphan : orphans_) {
      if (!orphan.finished->load()) return false;
    }
    return true;
  });
  joinFinishedLocked(lock);
}

// Joining a finished thread only waits for its thread-local clean-up, so it is done in place.
void OrphanThreads::joinFinishedLocked(std::unique_lock<std::mutex>&) {
  for (auto it = orphans_.begin(); it != orphans_.end();) {
    if (it->finished->load() && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = orphans_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orva
