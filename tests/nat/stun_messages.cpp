#include "stun_messages.h"

#include <algorithm>

#include "platform/net/ip_address_text.h"

namespace orva::test {
namespace {

constexpr std::uint8_t kCookie[] = {0x21, 0x12, 0xA4, 0x42};

void appendU16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

Bytes stunMessage(const STUN::TransactionID& id, const std::vector<StunAttribute>& attributes,
                  std::uint16_t type, std::optional<std::uint16_t> lengthField) {
  Bytes body;
  for (const auto& attribute : attributes) {
    appendU16(body, attribute.type);
    appendU16(body, static_cast<std::uint16_t>(attribute.value.size()));
    body.insert(body.end(), attribute.value.begin(), attribute.value.end());
    while (body.size() % 4 != 0) body.push_back(0);
  }
  Bytes message;
  appendU16(message, type);
  appendU16(message, lengthField.value_or(static_cast<std::uint16_t>(body.size())));
  message.insert(message.end(), std::begin(kCookie), std::end(kCookie));
  message.insert(message.end(), id.begin(), id.end());
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

StunAttribute addressAttribute(std::uint16_t type, std::uint8_t family, std::uint16_t port,
                               const Bytes& address) {
  StunAttribute attribute{type, {0x00, family}};
  appendU16(attribute.value, port);
  attribute.value.insert(attribute.value.end(), address.begin(), address.end());
  return attribute;
}

StunAttribute mappedAddress(const std::string& ipv4, std::uint16_t port) {
  const auto bytes = net::IpAddressText::parseIPv4(ipv4).value();
  return addressAttribute(0x0001, 1, port, Bytes(bytes.begin(), bytes.end()));
}

StunAttribute xorMappedAddress(const STUN::TransactionID& id, const std::string& address,
                               std::uint16_t port) {
  Bytes key(std::begin(kCookie), std::end(kCookie));
  key.insert(key.end(), id.begin(), id.end());
  Bytes bytes;
  std::uint8_t family = 1;
  if (const auto v4 = net::IpAddressText::parseIPv4(address)) {
    bytes.assign(v4->begin(), v4->end());
  } else {
    const auto v6 = net::IpAddressText::parseIPv6(address).value();
    bytes.assign(v6.begin(), v6.end());
    family = 2;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i];
  return addressAttribute(0x0020, family, static_cast<std::uint16_t>(port ^ 0x2112), bytes);
}

STUN::TransactionID transactionIDOf(ByteView request) {
  STUN::TransactionID id{};
  if (request.size() >= 20) std::copy_n(request.begin() + 8, id.size(), id.begin());
  return id;
}

Bytes answerTo(ByteView request, const std::string& address, std::uint16_t port) {
  const auto id = transactionIDOf(request);
  return stunMessage(id, {xorMappedAddress(id, address, port)});
}

}  // namespace orva::test
