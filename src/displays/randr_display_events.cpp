#include "displays/randr_display_events.h"

#include "platform/log/logger.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::screenfit);

constexpr DisplayEventSource::Flags kAdded{.beginning = false, .added = true, .removed = false};
constexpr DisplayEventSource::Flags kRemoved{.beginning = false, .added = false, .removed = true};

}  // namespace

RandrDisplayEvents::RandrDisplayEvents(std::string displayName)
    : displayName_(std::move(displayName)) {}

// The source's pending wait holds the source and the source holds the queue: cancelling it on the
// queue lets both go.
RandrDisplayEvents::~RandrDisplayEvents() {
  if (!source_) return;
  queue_->async([source = source_] { source->cancel(); });
}

std::vector<RandrDisplayEvents::Event> RandrDisplayEvents::eventsOf(
    const x11::DisplayChangeSource::Change& change) {
  std::vector<Event> events;
  for (const auto id : change.added) events.push_back({id, kAdded});
  for (const auto id : change.removed) events.push_back({id, kRemoved});
  if (events.empty()) events.push_back({0, Flags{}});
  return events;
}

void RandrDisplayEvents::start(Handler handler) {
  auto opened = x11::DisplayChangeSource::open(displayName_);
  if (const auto* error = std::get_if<x11::X11Error>(&opened)) {
    kLog.error("display changes cannot be watched: {}", error->description);
    return;
  }
  handler_ = std::move(handler);
  queue_ = SerialQueue::make("qba.displays", SerialQueue::QoS::utility);
  backoff_.connected(queue_->clock().uptime());
  // Nothing of this object runs on the queue before the source starts, so this thread may still
  // set it up.
  watch(std::get<std::shared_ptr<x11::DisplayChangeSource>>(opened));
}

void RandrDisplayEvents::watch(std::shared_ptr<x11::DisplayChangeSource> source) {
  source_ = std::move(source);
  source_->setChangeHandler([handler = handler_](const x11::DisplayChangeSource::Change& change) {
    for (const auto& [id, flags] : eventsOf(change)) handler(id, flags);
  });
  source_->setFailureHandler([weak = weak_from_this()](const x11::X11Error& error) {
    if (auto self = weak.lock()) self->lost(error);
  });
  source_->start(queue_);
}

void RandrDisplayEvents::lost(const x11::X11Error& error) {
  kLog.error("display changes are not watched until the X server is back: {}", error.description);
  source_.reset();
  tryAgainAt(backoff_.lost(queue_->clock().uptime()));
}

void RandrDisplayEvents::tryAgainAt(Uptime when) {
  queue_->asyncAfter(when - queue_->clock().uptime(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reconnect();
  });
}

void RandrDisplayEvents::reconnect() {
  auto opened = x11::DisplayChangeSource::open(displayName_);
  if (std::holds_alternative<x11::X11Error>(opened)) {
    tryAgainAt(backoff_.failed(queue_->clock().uptime()));
    return;
  }
  backoff_.connected(queue_->clock().uptime());
  kLog.notice("display changes are watched again");
  watch(std::get<std::shared_ptr<x11::DisplayChangeSource>>(opened));
  // What changed while the server was away is not known: one plain change has everyone look at
  // the displays afresh.
  handler_(0, Flags{});
}

}  // namespace orva
