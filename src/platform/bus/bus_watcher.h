#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/bus/bus_message.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/log_record.h"
#include "platform/power/bus_connection.h"

struct sd_bus_message;

namespace orva {

// A connection of its own to the system or the session bus that listens for signals and makes
// calls without ever waiting: it runs on a serial queue of its own, whose loop watches the bus
// socket, and hands what arrives to the queues its callers name. When the bus goes away (its
// daemon restarted, the session ended) it reaches the bus again, after waits that grow on the
// queue's clock, and puts its subscriptions back. Usable from any queue.
class BusWatcher {
  class Core;

 public:
  enum class Bus { system, session };
  enum class State { connected, disconnected };

  struct Options {
    Bus bus = Bus::session;
    // The longest a call waits for its answer; also how long a bus that took the connection
    // may take to answer our first call before it counts as unreachable.
    std::chrono::milliseconds callTimeout{5000};
    // Between tries to reach the bus again: the first wait, doubled up to the longest.
    Duration firstRetry = std::chrono::milliseconds(500);
    Duration longestRetry = std::chrono::seconds(30);
    // Where the watcher's own lines go: the area that uses the bus.
    LogCategory logCategory = LogCategory::app;
  };

  // Which signals to hear. An empty field matches anything; the sender may be a well-known name
  // ("org.freedesktop.login1"), which the bus resolves to whoever owns it at the time.
  struct Match {
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
  };

  // Appends a call's arguments to the message; a negative errno on failure. Runs on the
  // watcher's queue.
  using Arguments = std::function<int(sd_bus_message*)>;

  struct Call {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    Arguments arguments;  // none: the call takes no arguments
  };

  using CallResult = std::variant<BusMessage, BusCallError>;
  using SignalHandler = std::function<void(const BusMessage&)>;
  using ReplyHandler = std::function<void(CallResult)>;
  using StateHandler = std::function<void(State)>;

  // Keeps a subscription alive; ends it when destroyed or cancelled. Cancelled on the queue its
  // callbacks run on, no callback runs after cancel() returns.
  class Subscription {
   public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel();
    bool active() const;

   private:
    friend class BusWatcher;
    Subscription(std::weak_ptr<BusWatcher::Core> core, std::uint64_t id,
                 std::shared_ptr<std::atomic<bool>> live);

    std::weak_ptr<BusWatcher::Core> core_;
    std::uint64_t id_ = 0;
    std::shared_ptr<std::atomic<bool>> live_;
  };

  // Starts reaching the bus on `queue`, which should be the watcher's alone: a flood of signals
  // is worked through there.
  BusWatcher(SerialQueueRef queue, Options options);
  // Drops the connection without waiting for it, from any queue. No callback runs once it has
  // returned.
  ~BusWatcher();
  BusWatcher(const BusWatcher&) = delete;
  BusWatcher& operator=(const BusWatcher&) = delete;

  // Hands every signal that matches to `handler` on `target`, from now on and again after each
  // reconnection, until the subscription ends.
  [[nodiscard]] Subscription subscribe(Match match, QueueRef target, SignalHandler handler);

  // Tells `handler` on `target` each time the bus is reached with every subscription in place
  // (at once when that is so already), and each time the bus is lost after that.
  [[nodiscard]] Subscription watchState(QueueRef target, StateHandler handler);

  // Calls a method and hands its reply (or why there is none) to `handler` on `target`, exactly
  // once unless the watcher is destroyed first. While the bus is away the call fails at once
  // as unreachable.
  void call(Call call, QueueRef target, ReplyHandler handler);

 private:
  SerialQueueRef queue_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::shared_ptr<Core> core_;
};

}  // namespace orva
