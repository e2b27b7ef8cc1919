#include "platform/power/upower_source.h"

#include <systemd/sd-bus.h>

#include <string>

#include "platform/bus/bus_watcher.h"
#include "platform/check.h"
#include "platform/log/logger.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::power);

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

BusWatcher::Call readOnBattery() {
  return {UPowerSource::kName, UPowerSource::kPath, kPropertiesInterface, "Get",
          [](sd_bus_message* call) {
            return sd_bus_message_append(call, "ss", UPowerSource::kInterface,
                                         UPowerSource::kOnBattery);
          }};
}

const bool* flagIn(const BusValue& value) { return value.unwrapped().as<bool>(); }

// OnBattery among the changed properties of a{sv}; nothing when it did not change.
const BusValue* onBatteryIn(const BusValue& changed) {
  const auto* entries = changed.items();
  if (entries == nullptr) return nullptr;
  for (const BusValue& entry : *entries) {
    const auto* pair = entry.items();
    if (pair == nullptr || pair->size() != 2) continue;
    const auto* key = pair->front().as<std::string>();
    if (key != nullptr && *key == UPowerSource::kOnBattery) return &pair->back();
  }
  return nullptr;
}

bool namesOnBattery(const BusValue& invalidated) {
  const auto* names = invalidated.items();
  if (names == nullptr) return false;
  for (const BusValue& name : *names) {
    const auto* text = name.as<std::string>();
    if (text != nullptr && *text == UPowerSource::kOnBattery) return true;
  }
  return false;
}

}  // namespace

// What UPower said, kept on the owner's queue; the bus's answers reach it only while the owner
// lives and has not stopped it.
class UPowerSource::Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(std::shared_ptr<BusWatcher> systemBus, QueueRef queue)
      : systemBus_(std::move(systemBus)), queue_(std::move(queue)) {}

  const QueueRef& queue() const { return queue_; }
  void begin(Handler handler) { handler_ = std::move(handler); }
  void end() { handler_ = nullptr; }

  void read() {
    systemBus_->call(readOnBattery(), queue_,
                     [weak = weak_from_this()](BusWatcher::CallResult result) {
                       if (auto self = weak.lock()) self->answered(std::move(result));
                     });
  }

  void propertiesChanged(const BusMessage& signal) {
    const auto& arguments = signal.arguments;
    if (arguments.size() != 3) return;
    const auto* interface = arguments[0].as<std::string>();
    if (interface == nullptr || *interface != kInterface) return;
    if (const BusValue* value = onBatteryIn(arguments[1])) {
      const bool* onBattery = flagIn(*value);
      tell(onBattery != nullptr && *onBattery);
    } else if (namesOnBattery(arguments[2])) {
      read();  // changed without its new value: ask for it
    }
  }

 private:
  void answered(BusWatcher::CallResult result) {
    if (const auto* failed = std::get_if<BusCallError>(&result)) {
      unknown(failed->summary());
      return;
    }
    const auto& arguments = std::get<BusMessage>(result).arguments;
    const bool* onBattery = arguments.empty() ? nullptr : flagIn(arguments.front());
    if (onBattery == nullptr) {
      unknown("OnBattery is not a boolean");
      return;
    }
    tell(*onBattery);
  }

  // A desktop without UPower is common (a desktop computer, a container): worth one notice.
  void unknown(const std::string& why) {
    if (!toldUnknown_) kLog.notice("power source not known, counted as the adapter: {}", why);
    toldUnknown_ = true;
    tell(false);
  }

  void tell(bool onBattery) {
    if (handler_) handler_(onBattery);
  }

  std::shared_ptr<BusWatcher> systemBus_;
  QueueRef queue_;
  Handler handler_;
  bool toldUnknown_ = false;
};

// Ended with its owner, so that no signal reaches the reader after it.
struct UPowerSource::Subscription {
  BusWatcher::Subscription changes;
};

UPowerSource::UPowerSource(std::shared_ptr<BusWatcher> systemBus, QueueRef queue)
    : systemBus_(std::move(systemBus)),
      reader_(std::make_shared<Reader>(systemBus_, std::move(queue))) {}

UPowerSource::~UPowerSource() = default;

void UPowerSource::start(Handler handler) {
  check(!subscription_, "a power source is started once");
  reader_->begin(std::move(handler));
  subscription_ = std::make_unique<Subscription>();
  // Listening starts before the property is read, on the same connection: a change right after
  // the answer is heard.
  subscription_->changes = systemBus_->subscribe(
      {kName, kPath, kPropertiesInterface, "PropertiesChanged"}, reader_->queue(),
      [weak = std::weak_ptr<Reader>(reader_)](const BusMessage& signal) {
        if (auto reader = weak.lock()) reader->propertiesChanged(signal);
      });
  reader_->read();
}

void UPowerSource::stop() {
  if (subscription_) subscription_->changes.cancel();
  reader_->end();
}

}  // namespace orva
