#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nat/network_info.h"
#include "values/punch_values.h"

namespace orva {

// What a STUN probe knows of its way out when it decides or traces: whether the STUN host's name
// was found and whether the system took its datagrams. A UDP socket has no path object of its
// own; this is what stands in for one.
struct ProbePath {
  // Why the way out is not usable; `none` while it is.
  enum class Problem {
    none,
    notResolved,   // the STUN host has no IPv4 address (or the lookup failed or is not done)
    notAvailable,  // the interface is down or gone (ENETDOWN, ENODEV)
    noRoute,       // no IPv4 route to the server (ENETUNREACH, EHOSTUNREACH, EADDRNOTAVAIL)
    refused,       // the system refused the datagram for another reason (a firewall's EPERM)
  };

  Problem problem = Problem::notResolved;

  // The path after a send failed with this errno value.
  static Problem problemOfSendError(int code);

  friend bool operator==(const ProbePath&, const ProbePath&) = default;
};

// The failure word of a probe that gives up on this path: `noAnswer` when nothing stood in the
// way, `noInterface` when the interface is down, `unsatisfied` otherwise. Never `cellularDenied`
// (no interface here is held back from the program) nor `wrongPort` (the probe goes out from its
// caller's own socket).
ProbeFailure probeFailureFrom(const ProbePath& path);

// One line for a trace: the status (with the problem when there is one), the up interfaces with
// an IPv4 address and their kind, and what the path offers ("v4", "dns", or "no IP"), joined by
// " · ".
std::string diagnosticSummary(const ProbePath& path, const NetworkInfo::Snapshot& snapshot,
                              const NetworkInfo::Shapes& shapes);

}  // namespace orva
