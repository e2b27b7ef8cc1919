#pragma once

#include <cstdint>

#include "platform/bytes.h"

namespace orva::net {

// The fixed value every STUN message carries at bytes 4 to 7 (RFC 5389).
inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;

// Whether a datagram that arrived on a socket shared with QUIC is a STUN message rather than a
// QUIC packet: QUIC sets at least one of the two top bits of its first byte (the long-header bit
// or the fixed bit), STUN leaves both clear and carries the magic cookie at bytes 4 to 7.
inline bool looksLikeStun(ByteView datagram) {
  constexpr std::size_t kHeaderSize = 20;
  if (datagram.size() < kHeaderSize || (datagram[0] & 0xC0) != 0) return false;
  const std::uint32_t cookie = (std::uint32_t{datagram[4]} << 24) |
                               (std::uint32_t{datagram[5]} << 16) |
                               (std::uint32_t{datagram[6]} << 8) | std::uint32_t{datagram[7]};
  return cookie == kStunMagicCookie;
}

}  // namespace orva::net
