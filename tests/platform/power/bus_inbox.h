#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/bus/bus_watcher.h"

namespace orva::test {

// Collects what the queues under test are handed, for the test's thread to wait on.
template <class T>
class Inbox {
 public:
  void add(T value) {
    {
      std::lock_guard lock(lock_);
      values_.push_back(std::move(value));
    }
    arrived_.notify_all();
  }

  // Waits up to ten seconds for at least `count` values; all that came.
  std::vector<T> waitFor(std::size_t count) {
    std::unique_lock lock(lock_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return values_.size() >= count; });
    return values_;
  }

  std::vector<T> all() {
    std::lock_guard lock(lock_);
    return values_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<T> values_;
};

// Returns once the watcher has handed `queue` everything the bus had sent it before now: the
// bus answers a connection's calls after whatever it sent that connection earlier, and the
// watcher hands both on in order. False when the bus did not answer.
bool drain(BusWatcher& watcher, const QueueRef& queue);

}  // namespace orva::test
