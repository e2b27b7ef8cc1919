#pragma once

#include <array>
#include <cstdint>

namespace orva::RouterPolicy {

// The UPnP error codes by which a router says it will never map our port (not authorised, only
// wildcard remote hosts or external ports, no mappings left, another mechanism in the way): such
// a place is served by path finding and not asked again at once.
inline constexpr std::array<std::int64_t, 5> refusals = {606, 726, 727, 728, 729};

enum class Verdict { retry = 0, refusal = 1 };

Verdict verdict(std::int64_t code);

}  // namespace orva::RouterPolicy
