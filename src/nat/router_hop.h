#pragma once

#include <optional>
#include <string>

#include "nat/primary_route.h"
#include "platform/settings/settings.h"

namespace orva {

// Which router answers an ICMP echo whose time to live runs out a given number of hops along the
// primary route. Blocks its thread for up to about 2.4 s: never on the main queue.
namespace RouterHop {

// The trace aims at a public anycast address, far beyond every home network; a setting, so that
// tests aim it inside their own network namespaces.
inline constexpr const char* kTargetKey = "remote.traceTarget";
inline constexpr const char* kDefaultTarget = "1.1.1.1";

// The setting's target, else the default.
std::string target(const Settings& settings);

// The dotted address of the router at `hops`, or nothing: no ICMP socket may be opened here
// (neither the ping socket nor a raw one), or no Time Exceeded for our echo came within six
// receives of 0.4 s.
std::optional<std::string> address(int hops, const PrimaryRoute& route, const std::string& target);

}  // namespace RouterHop
}  // namespace orva
