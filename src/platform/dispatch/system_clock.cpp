#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <thread>

#include "platform/check.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/serial_queue.h"

namespace orva {
namespace {

Duration readClock(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void deliver(const std::weak_ptr<Queue>& target, const WorkItemRef& item) {
  if (item->isCancelled()) return;
  if (auto queue = target.lock()) queue->async([item] { item->perform(); });
}

// A timer on a clock asio has no timer for: a timerfd watched by the timer thread's loop.
class ClockFdTimer : public std::enable_shared_from_this<ClockFdTimer> {
 public:
  ClockFdTimer(asio::io_context& context, clockid_t clock, Duration delay)
      : descriptor_(context, openTimerFd(clock, delay)) {}

  template <class Handler>
  void wait(Handler handler) {
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                           [self = shared_from_this(), handler](const std::error_code& error) {
                             if (!error) handler();
                           });
  }

  void cancel() { descriptor_.cancel(); }

 private:
  // The deadline is set in absolute time on the clock itself, so a wall-clock timer follows a
  // clock that is set forward and a continuous one keeps counting through sleep.
  static int openTimerFd(clockid_t clock, Duration delay) {
    const int fd = timerfd_create(clock, TFD_NONBLOCK | TFD_CLOEXEC);
    check(fd >= 0, "timerfd_create failed");
    const Duration deadline = readClock(clock) + std::max(delay, Duration(1));
    itimerspec spec{};
    spec.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    spec.it_value.tv_nsec = (deadline % std::chrono::seconds(1)).count();
    check(timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0, "timerfd_settime failed");
    return fd;
  }

  asio::posix::stream_descriptor descriptor_;
};

// The real clocks. An uptime timer of a serial queue waits in that queue's own loop; every other
// timer waits on one thread of its own ("qba.timers") and is posted to its queue when due. Either
// way a queue's thread never blocks on a timer.
class SystemClock final : public Clock {
 public:
  SystemClock() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "qba.timers");
      context_.run();
    });
    thread_.detach();  // lives as long as the process: timers may be armed until the very end
  }

  Uptime uptime() const override { return Uptime(readClock(CLOCK_MONOTONIC)); }
  ContinuousTime continuous() const override { return ContinuousTime(readClock(CLOCK_BOOTTIME)); }
  Date now() const override { return std::chrono::system_clock::now(); }

  // An uptime timer of a serial queue waits in that queue's own loop, which runs it when due: a
  // queue that beats 60 times a second while nothing else happens (a capture looking at a still
  // screen) wakes only itself, not also the timer thread twice a beat, once to set the timer and
  // once to hand it over. Other queues' uptime timers are set on the timer thread's loop from
  // the caller's thread (asio's timer queue has its own lock), so that thread wakes only when one
  // is due. Timers on the other clocks open a descriptor of their own, on the timer thread.
  void arm(std::weak_ptr<Queue> target, ClockKind kind, Duration delay, WorkItemRef item) override {
    if (kind == ClockKind::uptime) {
      if (item->isCancelled()) return;
      const auto queue = target.lock();
      if (auto serial = std::dynamic_pointer_cast<SerialQueue>(queue)) {
        armOnQueue(serial, delay, item);
      } else if (queue) {
        armSteady(target, delay, item);
      }
      return;
    }
    asio::post(context_, [this, target = std::move(target), kind, delay, item = std::move(item)] {
      if (item->isCancelled()) return;
      armClockFd(target, kind == ClockKind::continuous ? CLOCK_BOOTTIME : CLOCK_REALTIME, delay,
                 item);
    });
  }

 private:
  // The timer is touched only on the queue's thread once it is set; the queue's loop ends the
  // waits it still holds when the queue goes.
  static void armOnQueue(const std::shared_ptr<SerialQueue>& queue, Duration delay,
                         const WorkItemRef& item) {
    auto timer = std::make_shared<asio::steady_timer>(queue->context(), delay);
    timer->async_wait([timer, item](const std::error_code& error) {
      if (!error) item->perform();
    });
    item->setCanceller([queue = std::weak_ptr<SerialQueue>(queue),
                        weak = std::weak_ptr<asio::steady_timer>(timer)] {
      const auto held = queue.lock();
      if (!held) return;
      const auto cancel = [weak] {
        if (auto timer = weak.lock()) timer->cancel();
      };
      if (held->isCurrent()) {
        cancel();
      } else {
        held->async(cancel);
      }
    });
  }

  void armSteady(const std::weak_ptr<Queue>& target, Duration delay, const WorkItemRef& item) {
    auto timer = std::make_shared<asio::steady_timer>(context_, delay);
    timer->async_wait([timer, target, item](const std::error_code& error) {
      if (!error) deliver(target, item);
    });
    cancelWithItem(item, timer);
  }

  void armClockFd(const std::weak_ptr<Queue>& target, clockid_t clock, Duration delay,
                  const WorkItemRef& item) {
    auto timer = std::make_shared<ClockFdTimer>(context_, clock, delay);
    timer->wait([target, item] { deliver(target, item); });
    cancelWithItem(item, timer);
  }

  // A cancelled item lets go of its timer at once instead of when the timer would have fired.
  template <class Timer>
  void cancelWithItem(const WorkItemRef& item, const std::shared_ptr<Timer>& timer) {
    item->setCanceller([this, weak = std::weak_ptr<Timer>(timer)] {
      asio::post(context_, [weak] {
        if (auto timer = weak.lock()) timer->cancel();
      });
    });
  }

  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning_{context_.get_executor()};
  std::thread thread_;
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
  // Never destroyed: queues and timers may outlive every static object at exit.
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}

}  // namespace orva
