#include "platform/power/system_power_management.h"

#include <unistd.h>

#include <variant>

#include "platform/power/logind_inhibitor.h"

namespace orva {

SystemPowerManagement::SystemPowerManagement(std::shared_ptr<BusWatcher> systemBus,
                                             std::shared_ptr<BusWatcher> sessionBus, QueueRef queue)
    : SystemPowerManagement(std::move(systemBus), std::move(sessionBus), std::move(queue),
                            Options{}) {}

SystemPowerManagement::SystemPowerManagement(std::shared_ptr<BusWatcher> systemBus,
                                             std::shared_ptr<BusWatcher> sessionBus, QueueRef queue,
                                             Options options)
    : systemBus_(BusConnection::Bus::system, options.callTimeout),
      powerSource_(std::move(systemBus), queue),
      desktop_(std::move(sessionBus), queue) {}

SystemPowerManagement::~SystemPowerManagement() {
  for (const auto& [id, lock] : holds_) ::close(lock);
}

PowerManagement::HoldResult SystemPowerManagement::preventIdleSleep(const std::string& name) {
  auto taken = takeLogindInhibitor(systemBus_, {"idle", kApplicationName, name, "block"});
  if (const auto* failed = std::get_if<BusCallError>(&taken)) {
    return Refusal{failed->summary()};
  }
  const std::uint32_t id = nextHoldId();
  holds_.emplace(id, std::get<int>(taken));
  desktop_.take(id, name);
  return id;
}

void SystemPowerManagement::allowIdleSleep(std::uint32_t hold) {
  const auto found = holds_.find(hold);
  if (found == holds_.end()) return;
  ::close(found->second);
  holds_.erase(found);
  desktop_.giveBack(hold);
}

PowerManagement::Activity SystemPowerManagement::beginActivity(std::uint64_t /*options*/,
                                                               const std::string& /*reason*/) {
  return ++lastActivity_;
}

void SystemPowerManagement::endActivity(Activity /*activity*/) {}

void SystemPowerManagement::watchPowerSource(SourceHandler handler) {
  powerSource_.start(std::move(handler));
}

void SystemPowerManagement::stopWatchingPowerSource() { powerSource_.stop(); }

std::uint32_t SystemPowerManagement::nextHoldId() {
  // 0 means "no hold" to the caller; after a wrap, ids still held are skipped.
  do {
    ++lastHoldId_;
  } while (lastHoldId_ == 0 || holds_.contains(lastHoldId_));
  return lastHoldId_;
}

}  // namespace orva
