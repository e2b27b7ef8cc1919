#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "nat/port_mapper.h"
#include "nat/upnp_client.h"
#include "platform/dispatch/clock.h"
#include "platform/text/texts.h"
#include "remote/path_finder.h"
#include "remote/remote_access_status.h"

namespace orva {

// The choices of one set-up pass, which makes this computer reachable from outside on the network
// it is on now. The pass tells it what it has learnt so far; it answers with the next step, until
// a step that ends the pass. It does no I/O and reads no clock: the time comes in with the facts.
class OutsideSetupPolicy {
 public:
  using Status = RemoteAccessStatus;
  using Why = PathFinder::Why;

  // A mapping is taken to serve this long after it was made: the routers' leases run 1200 s.
  static constexpr Duration kMappingServes = std::chrono::seconds(1170);

  // The last mapping as the pass sees it.
  struct Lease {
    bool throughRouters = false;  // a mapping is held on at least one router
    bool sameRoute = false;       // it was made on the route the computer is on now
    bool sameRouter = true;       // the router found now leads it, or none is found yet
    std::optional<Date> mappedAt;
  };

  // What the pass has learnt so far; each stage fills its part.
  struct Learnt {
    bool enabled = false;
    bool pairingKnown = false;
    bool hasPhone = false;  // a phone is paired and the store can be read
    bool hasRoute = false;
    Status status;  // shown now
    // A router was found before on this same route: no search is needed.
    bool routerOnRoute = false;
    std::optional<UPnPClient::Discovery::Result> search;
    bool blockedBefore = false;        // the search before this one was refused the local network
    std::optional<bool> identified;    // after the gateway is read: whether the router has an id
    int failures = 0;                  // failed passes in a row
    std::optional<std::string> place;  // the remembered place's name, once located
    bool located = false;              // the router's place was looked for
    bool canMap = false;               // a router answers UPnP and the routers can be asked
    std::optional<PortMapper::Result<PortMapper::Lookup>> lookup;
    std::optional<PortMapper::Result<PortMapper::Port>> opened;
    Lease lease;
  };

  struct Step {
    enum class Kind {
      close,           // closes everything, the place too, and shows `status`
      waitForPairing,  // shows `status` when it is given; nothing more until the pairing is known
      showWorking,     // shows `status` and goes on
      search,          // looks for the router on this route
      identify,        // reads the gateway and so learns the router's id
      locate,          // finds the place of the router
      refuse,          // the router is no remembered place: closes, and shows `status`
      lookUp,          // the way in through the routers
      open,            // the port along the way
      show,            // shows `status`, leaving the place
      fail,            // shows `status` and plans a retry
      renew,           // the mapping still serves: keeps the status and plans a retry
      pathFinder,      // closes the mapping and serves the place through the path finder
      mapped,          // the port is open through every router of the way
    };
    Kind kind = Kind::close;
    Status status;
    bool retry = false;           // a retry follows (path finder only; `fail` and `renew` always)
    bool leavesPlace = false;     // the place is no longer served
    bool dropsRouter = false;     // the router is looked for again by the next pass
    bool keepsAllowance = false;  // the user's allowance waits for a pass that reaches a router
    friend bool operator==(const Step&, const Step&) = default;
  };

  explicit OutsideSetupPolicy(const Texts& texts) : texts_(texts) {}

  Step next(const Learnt& learnt, Date now) const;

  // Whether the last mapping still serves: made on this route, behind the same router, and not
  // older than its lease allows. A date: a night asleep counts.
  static bool stillServes(const Lease& lease, Date now);

 private:
  using RouterFailure = std::variant<UPnPError, FrontRouterError>;

  Step start(const Learnt& learnt) const;
  Step afterSearch(const Learnt& learnt, Date now) const;
  Step afterIdentify(const Learnt& learnt, Date now) const;
  Step afterLookUp(const Learnt& learnt, Date now) const;
  Step afterOpen(const Learnt& learnt, Date now) const;
  Step routerFailed(const RouterFailure& failure, const Learnt& learnt, Date now) const;
  Step trouble(Status status, const Learnt& learnt, Date now) const;
  Step fallBack(Why why, std::int64_t code, const Learnt& learnt, Date now) const;
  Status problem(std::string_view text, OutsideState state) const;
  Status codedProblem(std::string_view format, std::int64_t code) const;

  const Texts& texts_;
};

}  // namespace orva
