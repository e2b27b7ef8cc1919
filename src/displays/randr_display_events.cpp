#include "displays/randr_display_events.h"

#include "platform/log/logger.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::screenfit);

constexpr DisplayEventSource::Flags kAdded{.beginning = false, .added = true, .removed = false};
constexpr DisplayEventSource::Flags kRemoved{.beginning = false, .added = false, .removed = true};

}  // namespace

std::vector<RandrDisplayEvents::Event> RandrDisplayEvents::eventsOf(
    const x11::DisplayChangeSource::Change& change) {
  std::vector<Event> events;
  for (const auto id : change.added) events.push_back({id, kAdded});
  for (const auto id : change.removed) events.push_back({id, kRemoved});
  if (events.empty()) events.push_back({0, Flags{}});
  return events;
}

void RandrDisplayEvents::start(Handler handler) {
  auto opened = x11::DisplayChangeSource::open();
  if (const auto* error = std::get_if<x11::X11Error>(&opened)) {
    kLog.error("display changes cannot be watched: {}", error->description);
    return;
  }
  source_ = std::get<std::shared_ptr<x11::DisplayChangeSource>>(opened);
  queue_ = SerialQueue::make("qba.displays", SerialQueue::QoS::utility);
  source_->setChangeHandler([handler](const x11::DisplayChangeSource::Change& change) {
    for (const auto& [id, flags] : eventsOf(change)) handler(id, flags);
  });
  source_->setFailureHandler([](const x11::X11Error& error) {
    kLog.error("display changes are no longer watched: {}", error.description);
  });
  source_->start(queue_);
}

}  // namespace orva
