#include "nat/punch_policy.h"

#include <set>
#include <string>

#include "values/ipv4_class.h"

namespace orva::PunchPolicy {

std::vector<RemoteEndpoint> usable(const std::vector<RemoteEndpoint>& offered) {
  std::vector<RemoteEndpoint> kept;
  std::set<std::string> seen;
  for (const auto& endpoint : offered) {
    if (endpoint.port == 0) continue;
    if (ipv4Class(endpoint.address) != IPv4Class::publicAddress) continue;
    if (!seen.insert(endpoint.address + ":" + std::to_string(endpoint.port)).second) continue;
    kept.push_back(endpoint);
  }
  // The cut comes last, so duplicates never take the place of a later distinct endpoint.
  if (kept.size() > kMostCandidates) kept.resize(kMostCandidates);
  return kept;
}

}  // namespace orva::PunchPolicy
