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
  std::vector<std::thread> done;
  {
    std::lock_guard lock(lock_);
    done = takeFinishedLocked();
    orphans_.push_back({std::move(thread), std::move(finished)});
  }
  join(done);
}

void OrphanThreads::notifyFinished() {
  { std::lock_guard lock(lock_); }
  changed_.notify_all();
}

void OrphanThreads::joinAll(std::chrono::milliseconds patience) {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, patience, [&] {
      for (const auto& orphan : orphans_) {
        if (!orphan.finished->load()) return false;
      }
      return true;
    });
    done = takeFinishedLocked();
  }
  join(done);
}

// A thread marks itself finished before it tells the waiters (which takes the lock), so it is
// joined only once the lock is given back: joining under the lock would wait for it forever.
std::vector<std::thread> OrphanThreads::takeFinishedLocked() {
  std::vector<std::thread> done;
  for (auto it = orphans_.begin(); it != orphans_.end();) {
    if (it->finished->load() && it->thread.get_id() != std::this_thread::get_id()) {
      done.push_back(std::move(it->thread));
      it = orphans_.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

// Joining a finished thread only waits for its thread-local clean-up.
void OrphanThreads::join(std::vector<std::thread>& threads) {
  for (auto& thread : threads) thread.join();
}

}  // namespace orva
