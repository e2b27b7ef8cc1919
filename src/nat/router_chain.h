#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Where to look for a router in front of the outermost one found so far, whose own internet
// address is private. Pure.
namespace RouterChain {

// Private addresses to search, best first: the traced hop, then the usual router addresses of the
// WAN side's subnet (a.b.c.1, a.b.c.254, and a.b.0.1 in 10/8 and 172/8). Loopback and link-local
// addresses are never candidates: a router naming one as its WAN address would otherwise steer
// our searches and SOAP calls at services on this very computer. `wan` itself, anything in
// `exclude` and repeats are left out.
std::vector<std::string> candidates(std::string_view wan, const std::optional<std::string>& hop,
                                    const std::vector<std::string>& exclude);

}  // namespace RouterChain
}  // namespace orva
