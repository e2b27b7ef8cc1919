#include "nat/stun.h"

#include <algorithm>
#include <span>

#include "platform/net/ip_address_text.h"
#include "platform/net/stun_datagram.h"

namespace orva::STUN {
namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kMappedAddress = 0x0001;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint8_t kFamilyIPv4 = 1;
constexpr std::uint8_t kFamilyIPv6 = 2;
constexpr std::size_t kAttributeHeaderSize = 4;

constexpr std::array<std::uint8_t, 4> kCookieBytes{0x21, 0x12, 0xA4, 0x42};

// The 16 bytes an XOR-MAPPED-ADDRESS is masked with: the cookie, then the transaction id.
using XorKey = std::array<std::uint8_t, 16>;

std::uint16_t u16At(ByteView bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

XorKey xorKey(const TransactionID& id) {
  XorKey key{};
  std::ranges::copy(kCookieBytes, key.begin());
  std::ranges::copy(id, key.begin() + kCookieBytes.size());
  return key;
}

// Byte 0 is ignored, byte 1 the family, bytes 2-3 the port, then the address.
std::optional<Mapped> decodeAddress(ByteView value, const XorKey* key) {
  if (value.size() < 8) return std::nullopt;
  auto port = u16At(value, 2);
  if (key) port ^= static_cast<std::uint16_t>(((*key)[0] << 8) | (*key)[1]);
  std::size_t length = 0;
  if (value[1] == kFamilyIPv4) {
    length = 4;
  } else if (value[1] == kFamilyIPv6 && value.size() >= 20) {
    length = 16;
  } else {
    return std::nullopt;
  }
  std::vector<std::uint8_t> address(value.begin() + 4, value.begin() + 4 + length);
  if (key) {
    for (std::size_t i = 0; i < length; ++i) address[i] ^= (*key)[i];
  }
  auto text = net::IpAddressText::format(address);
  if (text.empty()) return std::nullopt;
  return Mapped{std::move(text), port};
}

bool answersRequest(ByteView datagram, const TransactionID& id) {
  return datagram.size() >= kHeaderSize && u16At(datagram, 0) == kBindingSuccess &&
         net::looksLikeStun(datagram) && std::ranges::equal(datagram.subspan(8, 12), id);
}

}  // namespace

Bytes bindingRequest(const TransactionID& id) {
  Bytes request{kBindingRequest >> 8, kBindingRequest & 0xFF, 0x00, 0x00};
  request.insert(request.end(), kCookieBytes.begin(), kCookieBytes.end());
  request.insert(request.end(), id.begin(), id.end());
  return request;
}

std::optional<Mapped> mappedAddress(ByteView datagram, const TransactionID& id) {
  if (!answersRequest(datagram, id)) return std::nullopt;
  // A length field that claims more than arrived is read only as far as the bytes go.
  const std::size_t end = std::min(kHeaderSize + u16At(datagram, 2), datagram.size());
  const auto key = xorKey(id);
  std::optional<Mapped> plain;
  std::size_t offset = kHeaderSize;
  while (offset + kAttributeHeaderSize <= end) {
    const auto type = u16At(datagram, offset);
    const std::size_t length = u16At(datagram, offset + 2);
    const auto valueStart = offset + kAttributeHeaderSize;
    if (valueStart + length > end) break;
    const auto value = datagram.subspan(valueStart, length);
    if (type == kXorMappedAddress) {
      if (auto mapped = decodeAddress(value, &key)) return mapped;
    } else if (type == kMappedAddress) {
      if (auto mapped = decodeAddress(value, nullptr)) plain = std::move(mapped);
    }
    offset = valueStart + (length + 3) / 4 * 4;
  }
  return plain;
}

}  // namespace orva::STUN
