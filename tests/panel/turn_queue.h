#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/queue.h"

namespace orva::test {

// A main queue whose turns the test takes by hand, on the test's own (the widgets') thread.
// Timers armed on it run on the clock it is given (a ManualClock) and land here when due. Other
// queues (a host server's) may post to it from their threads.
class TurnQueue final : public Queue {
 public:
  static std::shared_ptr<TurnQueue> make(std::shared_ptr<Clock> clock);

  const std::string& label() const override { return label_; }
  void async(Work work) override;
  bool isCurrent() const override { return true; }

  // One turn: runs what was posted so far, not what that work posts; how many ran.
  std::size_t runTurn();
  std::size_t pending() const;

 private:
  explicit TurnQueue(std::shared_ptr<Clock> clock) : Queue(std::move(clock)) {}

  std::string label_ = "test.main";
  mutable std::mutex lock_;
  std::deque<Work> pending_;
};

}  // namespace orva::test
