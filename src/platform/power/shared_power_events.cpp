#include "platform/power/shared_power_events.h"

#include <algorithm>
#include <utility>

namespace orva {

class SharedPowerEvents::Listener final : public PowerEvents {
 public:
  explicit Listener(std::shared_ptr<SharedPowerEvents> shared) : shared_(std::move(shared)) {}
  ~Listener() override { shared_->remove(this); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void start(Handler handler) override { shared_->add(this, std::move(handler)); }

 private:
  std::shared_ptr<SharedPowerEvents> shared_;
};

std::shared_ptr<SharedPowerEvents> SharedPowerEvents::make(std::unique_ptr<PowerEvents> source) {
  std::shared_ptr<SharedPowerEvents> shared(new SharedPowerEvents());
  shared->source_ = std::move(source);
  // The source lives as long as the hub; its notices reach the hub while it does.
  shared->source_->start(
      [hub = shared.get()](PowerEvents::Kind kind, Uptime stamp) { hub->deliver(kind, stamp); });
  return shared;
}

// The source goes first: once it has returned, no notice reaches the entries.
SharedPowerEvents::~SharedPowerEvents() { source_.reset(); }

std::shared_ptr<PowerEvents> SharedPowerEvents::listener() {
  return std::make_shared<Listener>(shared_from_this());
}

void SharedPowerEvents::deliver(PowerEvents::Kind kind, Uptime stamp) {
  const std::lock_guard guard(lock_);
  for (const auto& entry : entries_) entry.handler(kind, stamp);
}

void SharedPowerEvents::add(const Listener* listener, PowerEvents::Handler handler) {
  const std::lock_guard guard(lock_);
  entries_.push_back({listener, std::move(handler)});
}

void SharedPowerEvents::remove(const Listener* listener) {
  const std::lock_guard guard(lock_);
  std::erase_if(entries_, [listener](const Entry& entry) { return entry.listener == listener; });
}

}  // namespace orva
