#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orva {

// Threads of queues that were let go from their own thread, so could not be joined there. They
// finish their last work by themselves; they are joined here instead of being detached, so a
// thread never outlives the process (its thread-local state, such as a crypto library's, is then
// always torn down) and finished ones give back their stacks when the next orphan arrives.
class OrphanThreads {
 public:
  // Set by the thread as the very last thing its own code does.
  using Finished = std::shared_ptr<std::atomic<bool>>;

  static OrphanThreads& shared();

  void adopt(std::thread thread, Finished finished);
  // Tells waiters that some orphan may have finished.
  void notifyFinished();

  // Joins every orphan that finishes within `patience`; at exit, one stuck orphan must not
  // keep the process from ending.
  void joinAll(std::chrono::milliseconds patience);

 private:
  struct Orphan {
    std::thread thread;
    Finished finished;
  };

  std::vector<std::thread> takeFinishedLocked();
  static void join(std::vector<std::thread>& threads);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Orphan> orphans_;
};

}  // namespace orva
