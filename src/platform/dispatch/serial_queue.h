#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/queue.h"

namespace orva {

// A serial queue with a thread of its own, running one asio::io_context. Sockets and timers
// of the services confined to the queue live on that context.
class SerialQueue final : public Queue {
 public:
  // How much the work matters to the person at the screen; background work yields the CPU.
  enum class QoS { background, utility, userInitiated, userInteractive };

  static std::shared_ptr<SerialQueue> make(std::string label, QoS qos = QoS::userInitiated,
                                           std::shared_ptr<Clock> clock = systemClock());

  // Work already posted still runs; timers not yet due are dropped. From the queue's own thread
  // the queue finishes its current work and then ends on its own.
  ~SerialQueue() override;

  const std::string& label() const override { return label_; }
  void async(Work work) override;
  bool isCurrent() const override;

  // True when no posted work is waiting or running (a virtual clock waits for this).
  bool isIdle() const { return core_->pending.load() == 0; }
  // How much work was ever posted. A virtual clock that finds several queues idle one after
  // another reads it before and after: unchanged, no work was handed on between the looks.
  std::uint64_t workPosted() const { return core_->posted.load(); }

  asio::io_context& context() { return core_->context; }

 private:
  struct Core {
    // No single-thread hint: with it, asio keeps work posted from inside a handler on a
    // thread-private list until that handler returns, so work posted by another thread in the
    // meantime (say, right after a sync() came back) would overtake it.
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning{context.get_executor()};
    std::atomic<int> pending{0};
    std::atomic<std::uint64_t> posted{0};
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  };

  SerialQueue(std::string label, QoS qos, std::shared_ptr<Clock> clock);

  std::string label_;
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

using SerialQueueRef = std::shared_ptr<SerialQueue>;

}  // namespace orva
