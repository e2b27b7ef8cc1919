#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/dispatch/queue.h"

namespace orva::test {

// A main queue whose turns the test takes by hand, on the test's own (the widgets') thread.
// Timers armed on it run on the clock it is given (a ManualClock) and land here when due.
class TurnQueue final : public Queue {
 public:
  static std::shared_ptr<TurnQueue> make(std::shared_ptr<Clock> clock);

  const std::string& label() const override { return label_; }
  void async(Work work) override { pending_.push_back(std::move(work)); }
  bool isCurrent() const override { return true; }

  // One turn: runs what was posted so far, not what that work posts; how many ran.
  std::size_t runTurn();
  std::size_t pending() const { return pending_.size(); }

 private:
  explicit TurnQueue(std::shared_ptr<Clock> clock) : Queue(std::move(clock)) {}

  std::string label_ = "test.main";
  std::deque<Work> pending_;
};

}  // namespace orva::test
