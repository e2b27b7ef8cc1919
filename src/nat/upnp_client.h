#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nat/primary_route.h"
#include "nat/upnp.h"
#include "nat/upnp_error.h"
#include "platform/net/url.h"

namespace orva {

// The host's handle on one router's WAN connection service. Every operation blocks its thread
// on the network (each HTTP exchange at most 4 s, a search at most about 3 s), so callers run
// them off the main queue. Two clients are the same router when their UDNs are equal.
class UPnPClient {
 public:
  // One entry of the router's port-mapping table, as far as the router told it.
  struct MappingEntry {
    std::string internalClient;      // empty when the answer lacks it
    std::string description;         // empty when the answer lacks it
    std::uint16_t internalPort = 0;  // 0 when lacking or unreadable

    friend bool operator==(const MappingEntry&, const MappingEntry&) = default;
  };

  // What a discovery found; defined below, as it holds a client.
  struct Discovery;

  explicit UPnPClient(UPnP::Gateway gateway) : gateway_(std::move(gateway)) {}

  const UPnP::Gateway& gateway() const { return gateway_; }

  // The router that is the route's gateway: first through the description URLs remembered per
  // router UDN, then by a multicast search on the route's interface. Never throws.
  static Discovery discover(const PrimaryRoute& route,
                            const std::map<std::string, std::string>& known);

  // A router in front, searched by unicast among `candidates` (dotted, best first). Never throws.
  static std::optional<UPnPClient> discoverInFront(const std::vector<std::string>& candidates,
                                                   const PrimaryRoute& route);

  // The router's external IPv4 address, dotted; empty while the router has none (its internet
  // side is not up). Throws UPnPError.
  std::string externalAddress() const;

  // The mapping of an external TCP port. Throws UPnPError (a router answers a port without
  // entry with a fault).
  MappingEntry mapping(std::uint16_t port) const;

  // Deletes the mapping of `port` only when it is this host's own; swallows every error.
  void deleteOwnMapping(std::uint16_t port, const std::string& name,
                        const std::string& client) const;

  // Deletes this host's mappings on every router at once, each on a thread of its own, and
  // returns when all are done or `timeout` has passed; deletions still running then go on.
  static void deleteOwnMappingsBlocking(
      const std::vector<std::pair<UPnPClient, std::string>>& routers, std::uint16_t port,
      const std::string& name, std::chrono::milliseconds timeout);

  // Posts one SOAP action and gives the answer body. Throws UPnPError.
  std::string call(std::string_view action, const UPnP::Arguments& arguments) const;

  // What a router's answer to an action with this HTTP status means: the body of a 200 answer
  // that holds no fault with a code; otherwise the router's refusal, or badAnswer when it gave
  // no code. Throws UPnPError.
  static std::string answerBody(int status, std::string body);
  // The external address a GetExternalIPAddress answer gives, padding removed. Throws badAnswer
  // when it holds no IPv4 address.
  static std::string externalAddressIn(std::string_view answer);
  // The entry a GetSpecificPortMappingEntry answer gives.
  static MappingEntry entryIn(std::string_view answer);

  // The key of every mapping this host reads, adds or deletes: TCP, from any remote host.
  static UPnP::Arguments key(std::uint16_t port);

  // Whether a router's entry for `port` is the one this host made under `name` for `client`.
  // Routers may cut a description short, so a prefix of at least 4 characters (or none at all)
  // counts when the entry points at the same client and port.
  static bool isOwnEntry(const MappingEntry& entry, std::uint16_t port, std::string_view name,
                         std::string_view client);

 private:
  UPnP::Gateway gateway_;
};

struct UPnPClient::Discovery {
  enum class Result {
    found,
    blocked,   // the system refused the multicast send
    notFound,  // no usable router answered
  };
  Result result = Result::notFound;
  std::optional<UPnPClient> client;  // with `found`
  std::optional<net::Url> location;  // the description URL that worked, with `found`
};

}  // namespace orva
