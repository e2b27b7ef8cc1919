#include "platform/appearance/desktop_color_scheme.h"

#include <systemd/sd-bus.h>

#include "platform/bus/bus_watcher.h"
#include "platform/check.h"
#include "platform/log/logger.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::app);

constexpr std::uint32_t kPreferDark = 1;

BusWatcher::Call readCall(const char* method) {
  return {DesktopColorScheme::kPortalName, DesktopColorScheme::kPortalPath,
          DesktopColorScheme::kSettingsInterface, method, [](sd_bus_message* call) {
            return sd_bus_message_append(call, "ss", DesktopColorScheme::kAppearanceNamespace,
                                         DesktopColorScheme::kColorSchemeKey);
          }};
}

const std::string* textOf(const BusValue& value) { return value.as<std::string>(); }

}  // namespace

// What the portal said last, kept on the owner's queue; the bus's answers reach it only while
// the owner lives.
class DesktopColorScheme::Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(std::shared_ptr<BusWatcher> sessionBus, QueueRef queue)
      : sessionBus_(std::move(sessionBus)), queue_(std::move(queue)) {}

  void setChangeHandler(ChangeHandler handler) { handler_ = std::move(handler); }
  std::optional<ColorScheme> current() const { return current_; }
  const QueueRef& queue() const { return queue_; }

  // Newer portals answer ReadOne with the value itself; older ones only have Read, which wraps it
  // in one more variant.
  void read() {
    sessionBus_->call(readCall("ReadOne"), queue_,
                      [weak = weak_from_this()](BusWatcher::CallResult result) {
                        if (auto self = weak.lock()) self->readOneAnswered(std::move(result));
                      });
  }

  void settingChanged(const BusMessage& signal) {
    const auto& arguments = signal.arguments;
    if (arguments.size() != 3) return;
    const std::string* nameSpace = textOf(arguments[0]);
    const std::string* key = textOf(arguments[1]);
    if (nameSpace == nullptr || key == nullptr || *nameSpace != kAppearanceNamespace ||
        *key != kColorSchemeKey) {
      return;
    }
    publish(fromPortalValue(arguments[2]));
  }

  // Changes made while the bus was away were never heard: once it is back, the value is read
  // again.
  void busStateChanged(BusWatcher::State state) {
    if (state == BusWatcher::State::disconnected) {
      busLost_ = true;
    } else if (busLost_) {
      busLost_ = false;
      read();
    }
  }

 private:
  void readOneAnswered(BusWatcher::CallResult result) {
    const auto* failed = std::get_if<BusCallError>(&result);
    // A bus that is gone or a portal that hangs would not answer Read either.
    if (failed != nullptr && failed->kind != BusCallError::Kind::unreachable &&
        failed->kind != BusCallError::Kind::timedOut) {
      sessionBus_->call(readCall("Read"), queue_,
                        [weak = weak_from_this()](BusWatcher::CallResult result) {
                          if (auto self = weak.lock()) self->answered(std::move(result));
                        });
      return;
    }
    answered(std::move(result));
  }

  void answered(BusWatcher::CallResult result) {
    if (const auto* failed = std::get_if<BusCallError>(&result)) {
      if (!current_) kLog.info("desktop color scheme not known: {}", failed->description);
      publish(ColorScheme::light);
      return;
    }
    const auto& arguments = std::get<BusMessage>(result).arguments;
    publish(arguments.empty() ? ColorScheme::light : fromPortalValue(arguments.front()));
  }

  void publish(ColorScheme scheme) {
    if (current_ == scheme) return;
    current_ = scheme;
    kLog.info("desktop color scheme: {}", scheme == ColorScheme::dark ? "dark" : "light");
    if (handler_) handler_(scheme);
  }

  std::shared_ptr<BusWatcher> sessionBus_;
  QueueRef queue_;
  ChangeHandler handler_;
  std::optional<ColorScheme> current_;
  bool busLost_ = false;
};

// Ended with their owner, so that nothing reaches the reader after it.
struct DesktopColorScheme::Subscriptions {
  BusWatcher::Subscription changes;
  BusWatcher::Subscription busState;
};

DesktopColorScheme::DesktopColorScheme(std::shared_ptr<BusWatcher> sessionBus, QueueRef queue)
    : sessionBus_(std::move(sessionBus)),
      reader_(std::make_shared<Reader>(sessionBus_, std::move(queue))) {}

DesktopColorScheme::~DesktopColorScheme() = default;

void DesktopColorScheme::setChangeHandler(ChangeHandler handler) {
  reader_->setChangeHandler(std::move(handler));
}

void DesktopColorScheme::start() {
  check(!subscriptions_, "a desktop color scheme is started once");
  const QueueRef& queue = reader_->queue();
  std::weak_ptr<Reader> weak = reader_;
  subscriptions_ = std::make_unique<Subscriptions>();
  // Listening starts before the first read goes out, on the same connection: a change made
  // right after the portal answered is heard.
  subscriptions_->changes =
      sessionBus_->subscribe({kPortalName, kPortalPath, kSettingsInterface, "SettingChanged"},
                             queue, [weak](const BusMessage& signal) {
                               if (auto reader = weak.lock()) reader->settingChanged(signal);
                             });
  subscriptions_->busState = sessionBus_->watchState(queue, [weak](BusWatcher::State state) {
    if (auto reader = weak.lock()) reader->busStateChanged(state);
  });
  reader_->read();
}

std::optional<ColorScheme> DesktopColorScheme::current() const { return reader_->current(); }

ColorScheme DesktopColorScheme::fromPortalValue(const BusValue& value) {
  const auto* number = value.unwrapped().as<std::uint32_t>();
  return number != nullptr && *number == kPreferDark ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace orva
