#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nat/stun.h"
#include "platform/bytes.h"

namespace orva::test {

// STUN messages as a server writes them, put together byte by byte for the tests.
struct StunAttribute {
  std::uint16_t type = 0;
  Bytes value;
};

inline constexpr std::uint16_t kBindingSuccess = 0x0101;

// A message of `type` with this id and these attributes (each padded to four bytes). The length
// field is the attributes' length unless `lengthField` says otherwise.
Bytes stunMessage(const STUN::TransactionID& id, const std::vector<StunAttribute>& attributes,
                  std::uint16_t type = kBindingSuccess,
                  std::optional<std::uint16_t> lengthField = std::nullopt);

// MAPPED-ADDRESS of an IPv4 address, or of another family with these address bytes.
StunAttribute mappedAddress(const std::string& ipv4, std::uint16_t port);
// XOR-MAPPED-ADDRESS of an IPv4 or IPv6 address text.
StunAttribute xorMappedAddress(const STUN::TransactionID& id, const std::string& address,
                               std::uint16_t port);
// An address attribute of any family with the raw bytes given after the port.
StunAttribute addressAttribute(std::uint16_t type, std::uint8_t family, std::uint16_t port,
                               const Bytes& address);

// The transaction id of a Binding request (bytes 8 to 19).
STUN::TransactionID transactionIDOf(ByteView request);

// The Binding success answer a server gives for this request, seen from `address`:`port`.
Bytes answerTo(ByteView request, const std::string& address, std::uint16_t port);

}  // namespace orva::test
