#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace orva {

using Work = std::function<void()>;

// A piece of work that may still be called off. Once cancel() has returned, the work never starts;
// work that has already started runs to its end.
class WorkItem {
 public:
  explicit WorkItem(Work work) : work_(std::move(work)) {}
  WorkItem(const WorkItem&) = delete;
  WorkItem& operator=(const WorkItem&) = delete;

  void cancel();
  bool isCancelled() const { return state_.load() == State::cancelled; }

  // Runs the work unless it was cancelled; the queue the item was meant for calls it.
  void perform();

  // Lets whoever holds the item waiting (a timer) give up its resources early on cancel.
  // Called at most once, on the cancelling thread; runs at once when already cancelled.
  void setCanceller(std::function<void()> canceller);

 private:
  enum class State { pending, started, cancelled };
  std::atomic<State> state_{State::pending};
  Work work_;
  std::mutex cancellerLock_;
  std::function<void()> canceller_;
};

using WorkItemRef = std::shared_ptr<WorkItem>;

}  // namespace orva
