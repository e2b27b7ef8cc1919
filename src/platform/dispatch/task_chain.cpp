#include "platform/dispatch/task_chain.h"

#include <utility>

namespace orva {

TaskChain::TokenRef TaskChain::enqueue(Job job) {
  auto token = std::make_shared<Token>();
  bool startNow = false;
  {
    std::lock_guard guard(state_->lock);
    state_->waiting.push_back({std::move(job), token});
    startNow = !std::exchange(state_->running, true);
  }
  if (startNow) runNext(state_);
  return token;
}

bool TaskChain::busy() const {
  std::lock_guard guard(state_->lock);
  return state_->running;
}

// The chain's state outlives its owner while a job runs, so a job that ends late still finds it.
void TaskChain::runNext(const std::shared_ptr<State>& state) {
  Entry next;
  {
    std::lock_guard guard(state->lock);
    if (state->waiting.empty()) {
      state->running = false;
      return;
    }
    next = std::move(state->waiting.front());
    state->waiting.erase(state->waiting.begin());
  }
  state->queue->async([state, next = std::move(next)] {
    auto once = std::make_shared<std::atomic<bool>>(false);
    next.job(next.token, [state, once] {
      if (once->exchange(true)) return;
      runNext(state);
    });
  });
}

}  // namespace orva
