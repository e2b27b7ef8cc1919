#include "bus_inbox.h"

#include <memory>

namespace orva::test {

bool drain(BusWatcher& watcher, const QueueRef& queue) {
  auto answers = std::make_shared<Inbox<bool>>();
  watcher.call(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping", {}},
      queue, [answers](const BusWatcher::CallResult& result) {
        answers->add(std::holds_alternative<BusMessage>(result));
      });
  const auto answered = answers->waitFor(1);
  return !answered.empty() && answered.front();
}

}  // namespace orva::test
