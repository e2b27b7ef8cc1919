#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/icmp_socket.h"

namespace orva {

// The ICMP echo request that finds the router a given number of hops away, and the Time
// Exceeded answer that belongs to it. Pure.
namespace HopProbe {

// The Internet checksum (RFC 1071) of the bytes as big-endian 16-bit words; an odd last byte is
// the high byte of a final word. Empty gives 0xFFFF.
std::uint16_t checksum(std::string_view bytes);

// The 12-byte echo request: type 8, code 0, checksum, identifier, sequence, then "orva".
std::string echoRequest(std::uint16_t identifier, std::uint16_t sequence);

// Whether a datagram (with or without its IPv4 header in front) is a Time Exceeded quoting our
// echo request of this sequence. The identifier is not compared: the kernel may have set it.
bool isTimeExceeded(std::string_view datagram, std::uint16_t sequence);

// The same for an ICMP error the kernel handed over through a ping socket's error queue.
bool isTimeExceeded(const net::IcmpSocket::ErrorReport& report, std::uint16_t sequence);

}  // namespace HopProbe
}  // namespace orva
