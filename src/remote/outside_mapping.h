#pragma once

#include <memory>
#include <optional>

#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"

namespace orva {

class PortMapper;

// What the remote-access controller needs of the router port mapping while it switches access
// from outside on and off: ending the mapping, how old it is, and removing it at quit. The
// controller awaits `close` on the main queue, where every call is made.
class OutsideMapping {
 public:
  virtual ~OutsideMapping() = default;

  // Deletes the current entries on every router and forgets when they were made.
  virtual Async<> close() = 0;
  // When the mapping was last made or renewed; none without one.
  virtual std::optional<Date> lastMappedAt() const = 0;
  // Removes the entries within a short bound, for the process about to end.
  virtual void closeBeforeQuitting() = 0;

  // The mapping through the routers, by the port mapper.
  static std::shared_ptr<OutsideMapping> of(std::shared_ptr<PortMapper> mapper);
};

}  // namespace orva
