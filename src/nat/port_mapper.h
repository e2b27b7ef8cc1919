#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "nat/front_router_error.h"
#include "nat/permanent_mapping_records.h"
#include "nat/primary_route.h"
#include "nat/router_step.h"
#include "nat/upnp_client.h"
#include "nat/upnp_error.h"
#include "nat/way_in.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"

namespace orva {

// Makes the internet listener reachable from outside by UPnP port mapping: walks from this
// computer's own router outward through up to two routers in front of it, keeps one TCP entry on
// every router of that chain (each pointing at the next router inward, the first at this
// computer), moves the listener's port when a router holds it for somebody else, asks routers
// that refuse leases for permanent entries, and removes its entries again on close and at quit.
//
// Confined to the main queue, whose thread must call every operation. Every exchange with a
// router, the ICMP trace and the searches block, so they run on the worker queue and are awaited;
// the operations interleave at those waits, and the owner runs one set-up pass at a time.
// Permanent entries are recorded in the settings until they are known to be gone; entries left by
// an earlier run are deleted before this run's first look-up or opening.
class PortMapper : public std::enable_shared_from_this<PortMapper> {
 public:
  // A chain has at most this many routers.
  static constexpr std::size_t kMostRouters = 3;

  struct Lookup {
    enum class Kind {
      way,         // the outermost router has a public address: `way` leads in
      twoRouters,  // a router's address is private and no new router in front of it was found
      tooDeep,     // the third router's address is still private
      carrierNAT,  // the outermost router's address is provider-shared (100.64.0.0/10)
      notOnline,   // the outermost router's address is unusable: its internet side is not up
    };
    Kind kind = Kind::notOnline;
    std::optional<WayIn> way;  // with `way`
  };

  // A result, or why a router failed: this computer's own router (UPnPError) or one in front of
  // it (FrontRouterError).
  template <class T>
  using Result = std::variant<T, UPnPError, FrontRouterError>;
  using Port = std::optional<std::uint16_t>;

  // The owner's way to the internet listener: with `newPort` false it starts (or keeps) the
  // listener and gives its port; with `newPort` true it restarts it on a fresh port. It gives none
  // when the listener may not run. `done` is called once, on the main queue.
  using Listen = std::function<void(bool newPort, std::function<void(Port)> done)>;

  // The entries held now: on every step's router, for the one port.
  struct Mapped {
    std::vector<RouterStep> steps;
    std::uint16_t port = 0;
  };

  struct Dependencies {
    std::string name;    // the description of every entry, the same after every restart
    QueueRef mainQueue;  // where the mapper lives; its clock stamps `lastMappedAt`
    QueueRef worker;     // where router exchanges, traces and searches block
    std::shared_ptr<Settings> settings;  // the trace target, the permanent-entry records
  };

  static std::shared_ptr<PortMapper> make(Dependencies dependencies);
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // The way in through `router` (this computer's own, found by discovery) along `route`.
  Async<Result<Lookup>> lookUp(UPnPClient router, PrimaryRoute route);

  // Maps the listener's port on every router of the way; the mapped port, or none when the
  // listener gives none or no port could be mapped after the fifth `listen`. Opening the same way
  // again renews the entries. `way.address` is not used.
  Async<Result<Port>> open(WayIn way, Listen listen);

  // Deletes the entries held; clears `lastMappedAt` in every case. Never fails.
  Async<> close();

  // The application quits: deletes the entries held, and those an opening is adding right now,
  // waiting at most 1.0 s (one router) or 1.5 s (two or three). No entry is added afterwards.
  void closeBeforeQuitting();

  const std::optional<Mapped>& mapped() const { return mapped_; }
  // When the last complete mapping was made.
  const std::optional<Date>& lastMappedAt() const { return lastMappedAt_; }
  // The owner forgets the mapping's age when the primary route changes.
  void clearLastMappedAt() { lastMappedAt_.reset(); }
  // The owner dropped its own router: the routers in front are searched for again.
  void forgetFrontRouters() { front_.clear(); }
  const std::string& name() const { return name_; }

  const QueueRef& coroutineQueue() const { return mainQueue_; }

 private:
  enum class Added {
    added,     // every router took the entry
    taken,     // a router holds the port for another entry: the port must move
    retry,     // try the same port once more
    quitting,  // the application quits: nothing more is added
  };
  // A router cached as standing in front of a step, with the address of the router behind it
  // when it was found.
  struct FrontRouter {
    UPnPClient router;
    std::string behind;
  };
  class Exchanges;
  template <class T>
  using Answer = std::variant<T, UPnPError>;

  explicit PortMapper(Dependencies dependencies);

  Async<> leftoversSettled();
  Async<> removeLeftovers();
  Async<std::optional<UPnPClient>> frontRouter(std::string behind, std::vector<RouterStep> steps,
                                               PrimaryRoute route);
  Async<bool> takenByOthers(std::vector<RouterStep> steps, std::uint16_t port);
  Async<Answer<Added>> add(RouterStep step, std::uint16_t port);
  Async<Result<Added>> add(std::vector<RouterStep> steps, std::uint16_t port);
  Async<Added> afterRefusal(RouterStep step, std::uint16_t port, bool permanent);
  Async<> remove(std::vector<RouterStep> steps, std::uint16_t port);
  Async<> removeEntry(RouterStep step, std::uint16_t port);
  Async<Port> listened(Listen listen, bool newPort);
  void keepForCleanup(std::vector<RouterStep> steps, std::uint16_t port);
  bool isOwn(const UPnPClient::MappingEntry& entry, const RouterStep& step,
             std::uint16_t port) const;
  PermanentMappingRecords::Record recordOf(const RouterStep& step, std::uint16_t port) const;
  std::optional<Mapped> takeMapped();

  static bool same(const std::vector<RouterStep>& a, const std::vector<RouterStep>& b);

  const std::string name_;
  const QueueRef mainQueue_;
  const std::shared_ptr<Exchanges> exchanges_;
  const std::shared_ptr<Settings> settings_;
  const Logger log_{LogCategory::remote};
  PermanentMappingRecords records_;
  Async<> leftovers_;
  std::optional<Mapped> mapped_;
  std::optional<Date> lastMappedAt_;
  std::vector<FrontRouter> front_;
  std::set<std::string> permanentLease_;  // router UDNs
  std::set<std::string> justSwitched_;    // router UDNs moved to permanent in this opening
  std::optional<Mapped> adding_;          // the entries an opening is adding
  bool quitting_ = false;
};

}  // namespace orva
