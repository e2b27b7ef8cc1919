#include "platform/power/logind_power_events.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/bus/bus_watcher.h"
#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/x11/dpms_state.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::power);

const BusWatcher::Match kPrepareForSleep{"org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep"};

bool xMonitorPowerKnown() {
  const auto answer = x11::DpmsState::read();
  const auto* state = std::get_if<x11::DpmsState>(&answer);
  return state != nullptr && state->capable;
}

// PrepareForSleep's one argument: true before the sleep, false after it.
std::optional<bool> goingToSleep(const BusMessage& signal) {
  if (signal.arguments.size() != 1) return std::nullopt;
  const bool* flag = signal.arguments.front().as<bool>();
  return flag != nullptr ? std::optional<bool>(*flag) : std::nullopt;
}

}  // namespace

// What is known of the sleep under way, confined to the queue; the handler is reached only
// while the owner lives.
class LogindPowerEvents::Watch : public std::enable_shared_from_this<Watch> {
 public:
  Watch(QueueRef queue, Options options) : queue_(std::move(queue)), options_(std::move(options)) {
    if (!options_.monitorOff) options_.monitorOff = [] { return x11::DpmsState::monitorOffNow(); };
    if (!options_.monitorPowerKnown) options_.monitorPowerKnown = xMonitorPowerKnown;
  }

  // On the queue from here on, but for close().
  void begin(Handler handler) { handler_ = std::move(handler); }

  void prepareForSleep(const BusMessage& signal) {
    const auto sleeping = goingToSleep(signal);
    if (!sleeping) {
      kLog.info("a PrepareForSleep signal without its flag was ignored");
      return;
    }
    if (*sleeping) {
      sleepComing();
    } else {
      wokeUp();
    }
  }

  void stopPolling() {
    if (nextPoll_) nextPoll_->cancel();
    nextPoll_.reset();
  }

  // From any thread. A handler running on another thread is waited for; from the handler
  // itself (on the queue) nothing can be running besides it.
  void close() {
    if (queue_->isCurrent()) {
      open_.store(false);
      return;
    }
    std::lock_guard lock(deliveryLock_);
    open_.store(false);
  }

 private:
  void sleepComing() {
    tell(Kind::willSleep);
    awaitingWake_ = true;
    if (nextPoll_) return;
    seenDark_ = false;  // a sleep notice again before the wake: already asking
    if (!options_.monitorPowerKnown()) {
      if (!toldNoMonitorPower_) kLog.info("no monitor power saving to watch across a sleep");
      toldNoMonitorPower_ = true;
      return;
    }
    armPoll();
  }

  void wokeUp() {
    awaitingWake_ = false;
    stopPolling();
    tell(Kind::didWake);
  }

  void armPoll() {
    nextPoll_ = queue_->asyncAfter(kMonitorPollInterval, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->poll();
    });
  }

  void poll() {
    nextPoll_.reset();
    if (!awaitingWake_ || !open_.load()) return;
    // Only a monitor seen dark can light up again: one still lit while the machine prepares to
    // sleep says nothing of a wake.
    const bool dark = options_.monitorOff();
    if (dark || !seenDark_) {
      seenDark_ = seenDark_ || dark;
      armPoll();
      return;
    }
    tell(Kind::screensDidWake);
  }

  void tell(Kind kind) {
    // Stamped as it is handed on: the handler may pass it to another queue, where it waits.
    const Uptime stamp = queue_->clock().uptime();
    std::lock_guard lock(deliveryLock_);
    if (open_.load() && handler_) handler_(kind, stamp);
  }

  const QueueRef queue_;
  Options options_;
  Handler handler_;
  std::mutex deliveryLock_;
  std::atomic<bool> open_{true};
  bool awaitingWake_ = false;  // from a sleep notice to the wake notice
  bool seenDark_ = false;      // a poll since the sleep notice found the monitor off
  WorkItemRef nextPoll_;       // while the monitor is asked
  bool toldNoMonitorPower_ = false;
};

// Ended before the watch closes, so that no signal reaches it after its owner.
struct LogindPowerEvents::Subscription {
  BusWatcher::Subscription prepareForSleep;
};

LogindPowerEvents::LogindPowerEvents(std::shared_ptr<BusWatcher> systemBus, QueueRef queue,
                                     Options options)
    : systemBus_(std::move(systemBus)),
      queue_(std::move(queue)),
      watch_(std::make_shared<Watch>(queue_, std::move(options))) {}

LogindPowerEvents::~LogindPowerEvents() {
  subscription_.reset();
  watch_->close();
  queue_->async([watch = watch_] { watch->stopPolling(); });
}

void LogindPowerEvents::start(Handler handler) {
  check(!subscription_, "power events are started once");
  queue_->async([watch = watch_, handler = std::move(handler)]() mutable {
    watch->begin(std::move(handler));
  });
  subscription_ = std::make_unique<Subscription>();
  subscription_->prepareForSleep = systemBus_->subscribe(
      kPrepareForSleep, queue_, [weak = std::weak_ptr<Watch>(watch_)](const BusMessage& signal) {
        if (auto watch = weak.lock()) watch->prepareForSleep(signal);
      });
}

}  // namespace orva
