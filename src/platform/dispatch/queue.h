#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/work_item.h"

namespace orva {

// A serial queue: work runs one item at a time, in the order it was posted. Implemented by
// SerialQueue (its own thread) and, in the application, by the Qt main loop.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  virtual const std::string& label() const = 0;

  // Posts work to run after everything posted before it. Safe from any thread.
  virtual void async(Work work) = 0;

  // True while the calling thread runs work of this queue.
  virtual bool isCurrent() const = 0;

  // Runs `work` on the queue after `delay` on the given clock, unless the returned item is
  // cancelled first.
  WorkItemRef asyncAfter(Duration delay, Work work, ClockKind kind = ClockKind::uptime);

  // Runs `work` on the queue and waits for it, handing back its result. Waiting on one's own
  // queue would never end, so calling it from the queue itself stops the program.
  template <class F>
  auto sync(F&& work) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
      syncWork([&] { work(); });
    } else {
      std::optional<Result> result;
      syncWork([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  Clock& clock() const { return *clock_; }
  const std::shared_ptr<Clock>& sharedClock() const { return clock_; }

 protected:
  explicit Queue(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

 private:
  void syncWork(const Work& work);

  std::shared_ptr<Clock> clock_;
};

using QueueRef = std::shared_ptr<Queue>;

}  // namespace orva
