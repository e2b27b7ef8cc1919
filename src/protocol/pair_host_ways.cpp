#include "protocol/pair_host_ways.h"

#include <algorithm>

#include "protocol/pair_ways.h"
#include "values/ipv4_class.h"
#include "values/local_source.h"

namespace orva::PairHostWays {
namespace {

struct Candidate {
  const Address* address;
  std::vector<std::uint8_t> bytes;
};

// 10/8, 172.16/12 and 192.168/16: the private class without link-local and loopback, which a
// phone on the same network cannot reach.
bool isReachablePrivate(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 4 || ipv4Class(bytes) != IPv4Class::privateAddress) return false;
  const bool linkLocal = bytes[0] == 169 && bytes[1] == 254;
  const bool loopback = bytes[0] == 127;
  return !linkLocal && !loopback;
}

std::optional<PairLink::Way> routerWay(const std::optional<RemoteEndpoint>& routerPublic) {
  if (!routerPublic || routerPublic->port == 0) return std::nullopt;
  auto bytes = LocalSource::bytes(routerPublic->address);
  if (!bytes || !PairWays::isPublic(*bytes, /*allowLoopback=*/false)) return std::nullopt;
  return PairLink::Way{.kind = PairLink::WayKind::routerPublic,
                       .address = std::move(*bytes),
                       .port = routerPublic->port};
}

std::vector<Candidate> localCandidates(const std::vector<Address>& addresses,
                                       const std::optional<std::string>& primaryInterface) {
  std::vector<Candidate> candidates;
  for (const auto& address : addresses) {
    auto bytes = LocalSource::bytes(address.text);
    if (bytes && isReachablePrivate(*bytes)) candidates.push_back({&address, std::move(*bytes)});
  }
  if (primaryInterface) {
    std::stable_partition(candidates.begin(), candidates.end(), [&](const Candidate& c) {
      return c.address->interface == *primaryInterface;
    });
  }
  return candidates;
}

}  // namespace

std::vector<PairLink::Way> ways(const std::vector<Address>& addresses,
                                const std::optional<std::string>& primaryInterface,
                                std::optional<std::uint16_t> lanPort,
                                const std::optional<RemoteEndpoint>& routerPublic) {
  std::vector<PairLink::Way> result;
  if (auto router = routerWay(routerPublic)) result.push_back(std::move(*router));
  if (!lanPort || *lanPort == 0) return result;

  std::vector<std::vector<std::uint8_t>> offered;
  for (auto& candidate : localCandidates(addresses, primaryInterface)) {
    if (offered.size() == kMostLocalWays) break;
    // Compared as bytes: two spellings of one address are still one way.
    if (std::find(offered.begin(), offered.end(), candidate.bytes) != offered.end()) continue;
    offered.push_back(candidate.bytes);
    result.push_back({.kind = PairLink::WayKind::sameNetwork,
                      .address = std::move(candidate.bytes),
                      .port = *lanPort});
  }
  return result;
}

}  // namespace orva::PairHostWays
