#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bytes.h"

namespace orva {

// Bytes from the system's cryptographically secure generator. A failure of the generator stops
// the program: a key or password made from weak randomness is worse than no key at all.
namespace SecureRandom {

Bytes bytes(std::size_t count);
void fill(std::span<std::uint8_t> destination);

}  // namespace SecureRandom
}  // namespace orva
