#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orva::x11 {

// The 32-bit ids displays are known by, to the phone included. X gives a monitor no number that
// outlives the server, but its name (the connector's, such as "DP-1", or the one its maker gave
// a client-made monitor) is unique on the screen and stays when the server restarts: the id is
// made from the name.
namespace DisplayId {

// FNV-1a of the name's bytes.
std::uint32_t ofName(std::string_view name);

// The ids to use for monitors that want `wanted`, in that order. 0 means "no display" to the
// rest of the program, and two monitors never share one: an id that is 0 or already given is
// moved to the next free one up (wrapping round, skipping 0). Callers pass the monitors in name
// order, so the outcome does not depend on the server's order.
std::vector<std::uint32_t> resolve(std::span<const std::uint32_t> wanted);

}  // namespace DisplayId
}  // namespace orva::x11
