#include "remote/sleep_wake_notices.h"

#include "platform/check.h"

namespace orva {

// The listener and the delay, on the main queue; notices reach it only while its owner lives.
class SleepWakeNotices::Relay {
 public:
  explicit Relay(std::shared_ptr<SleepDelay> delay) : delay_(std::move(delay)) {}

  void begin(Listener listener) {
    listener_ = std::move(listener);
    delay_->hold(kDelayReason);
  }

  void end() {
    listener_ = {};
    delay_->release();
  }

  void notice(PowerEvents::Kind kind) {
    switch (kind) {
      case PowerEvents::Kind::willSleep:
        if (listener_.willSleep) listener_.willSleep();
        // Our part is done: the machine may sleep now.
        delay_->release();
        return;
      case PowerEvents::Kind::didWake:
        // Taken first, so that a sleep soon after the wake waits for us again.
        delay_->hold(kDelayReason);
        if (listener_.didWake) listener_.didWake();
        return;
      case PowerEvents::Kind::screensDidWake: return;
    }
  }

 private:
  std::shared_ptr<SleepDelay> delay_;
  Listener listener_;
};

SleepWakeNotices::SleepWakeNotices(std::shared_ptr<PowerEvents> events,
                                   std::shared_ptr<SleepDelay> delay, QueueRef mainQueue)
    : events_(std::move(events)),
      mainQueue_(std::move(mainQueue)),
      relay_(std::make_shared<Relay>(std::move(delay))) {}

SleepWakeNotices::~SleepWakeNotices() {
  // The events first: once they are gone no notice is delivered, and those already on their way
  // to the main queue find the relay gone.
  events_.reset();
  relay_->end();
}

void SleepWakeNotices::listen(Listener listener) {
  check(!listening_, "sleep and wake are listened to once");
  listening_ = true;
  relay_->begin(std::move(listener));
  events_->start([weak = std::weak_ptr<Relay>(relay_), queue = mainQueue_](PowerEvents::Kind kind,
                                                                           Uptime /*stamp*/) {
    queue->async([weak, kind] {
      if (auto relay = weak.lock()) relay->notice(kind);
    });
  });
}

}  // namespace orva
