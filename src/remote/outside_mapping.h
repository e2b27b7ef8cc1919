#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "nat/port_mapper.h"
#include "nat/primary_route.h"
#include "nat/upnp_client.h"
#include "nat/way_in.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"

namespace orva {

// What the remote-access controller needs of the routers: finding this computer's own router,
// the way in through the routers in front of it, the port mapping along that way, and its end.
// Every call is made on the main queue; the waits for the routers are awaited there.
class OutsideMapping {
 public:
  virtual ~OutsideMapping() = default;

  // The router that is the route's gateway, first at the description URLs known per router
  // UDN. The search blocks for seconds, so it runs off the main queue.
  virtual Async<UPnPClient::Discovery> discover(PrimaryRoute route,
                                                std::map<std::string, std::string> known) = 0;
  // The way in through `router` along `route`, or why there is none.
  virtual Async<PortMapper::Result<PortMapper::Lookup>> lookUp(UPnPClient router,
                                                               PrimaryRoute route) = 0;
  // Maps the listener's port on every router of the way; the listener is opened through
  // `listen`. The mapped port, or none.
  virtual Async<PortMapper::Result<PortMapper::Port>> open(WayIn way,
                                                           PortMapper::Listen listen) = 0;
  // Deletes the current entries on every router and forgets when they were made.
  virtual Async<> close() = 0;

  // The entries held now; none without a mapping.
  virtual std::optional<PortMapper::Mapped> mapped() const = 0;
  // When the mapping was last made or renewed; none without one.
  virtual std::optional<Date> lastMappedAt() const = 0;
  // The mapping's age no longer counts: it was made on another network.
  virtual void clearLastMappedAt() = 0;
  // The routers found in front of the own router are looked for again at the next look-up.
  virtual void forgetFrontRouters() = 0;
  // Removes the entries within a short bound, for the process about to end.
  virtual void closeBeforeQuitting() = 0;

  // The routers through the port mapper; the searches block on `worker`.
  static std::shared_ptr<OutsideMapping> of(std::shared_ptr<PortMapper> mapper, QueueRef worker);
};

}  // namespace orva
