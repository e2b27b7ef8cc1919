#include "platform/crypto/secure_random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "platform/check.h"

namespace orva::SecureRandom {

Bytes bytes(std::size_t count) {
  Bytes result(count);
  fill(result);
  return result;
}

void fill(std::span<std::uint8_t> destination) {
  // RAND_bytes takes an int count; larger requests go in pieces.
  while (!destination.empty()) {
    const std::size_t piece = std::min<std::size_t>(destination.size(), INT_MAX);
    check(RAND_bytes(destination.data(), static_cast<int>(piece)) == 1,
          "the secure random generator failed");
    destination = destination.subspan(piece);
  }
}

}  // namespace orva::SecureRandom
