#pragma once

#include <cstdint>
#include <functional>
#include <set>

namespace orva {

// The internet listener's port when the user set none: uniform over 20000...60000, never the
// local listener's default nor a port the local listener uses, so both can be mapped at once.
namespace WanPort {

inline constexpr std::uint16_t kLowest = 20000;
inline constexpr std::uint16_t kHighest = 60000;
// The local listener's default port (HostServer::kDefaultLocalPort), always avoided.
inline constexpr std::uint16_t kLocalDefault = 47800;

// `random16` gives 16 uniformly random bits per call.
std::uint16_t pick(const std::set<std::uint16_t>& avoiding,
                   const std::function<std::uint16_t()>& random16);

// 16 bits from the secure random source.
std::uint16_t systemRandom16();

}  // namespace WanPort
}  // namespace orva
