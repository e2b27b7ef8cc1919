#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva {

// Asynchronous jobs of one kind run one after another: a job starts on the chain's queue only
// once the job before it has called its `done`, so two starts or stops of the same capture never
// overlap. Cancelling a job only tells it so through its token; it still ends by calling `done`.
class TaskChain {
 public:
  class Token {
   public:
    bool isCancelled() const { return cancelled_.load(); }
    void cancel() { cancelled_ = true; }

   private:
    std::atomic<bool> cancelled_{false};
  };
  using TokenRef = std::shared_ptr<Token>;
  // `done` may be called from any thread, exactly once.
  using Job = std::function<void(const TokenRef& token, std::function<void()> done)>;

  explicit TaskChain(QueueRef queue) : state_(std::make_shared<State>(std::move(queue))) {}

  // Queues `job` behind every job queued before it; the token cancels this job.
  TokenRef enqueue(Job job);
  // Whether a job is running or waiting.
  bool busy() const;

 private:
  struct Entry {
    Job job;
    TokenRef token;
  };
  struct State {
    explicit State(QueueRef queue) : queue(std::move(queue)) {}
    const QueueRef queue;
    mutable std::mutex lock;
    bool running = false;
    std::vector<Entry> waiting;
  };

  static void runNext(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace orva
