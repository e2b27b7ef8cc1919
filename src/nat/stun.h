#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace orva {

// The STUN Binding exchange of RFC 5389, as far as learning our outside endpoint needs it: the
// request we send and the mapped address read from the success answer.
namespace STUN {

inline constexpr std::size_t kHeaderSize = 20;

using TransactionID = std::array<std::uint8_t, 12>;

// The endpoint from which the STUN server saw our request.
struct Mapped {
  std::string address;  // dotted decimal for IPv4, the compressed text for IPv6
  std::uint16_t port = 0;

  friend bool operator==(const Mapped&, const Mapped&) = default;
};

// The 20-byte Binding request: type 0x0001, no attributes, the magic cookie and the id.
Bytes bindingRequest(const TransactionID& id);

// The mapped endpoint of a Binding success answer to the request with this id: the first
// XOR-MAPPED-ADDRESS that decodes, else the last MAPPED-ADDRESS that does. Nothing for any other
// datagram (another type or id, too short) or an answer without a usable address.
std::optional<Mapped> mappedAddress(ByteView datagram, const TransactionID& id);

}  // namespace STUN
}  // namespace orva
