#include "nat/der.h"

#include <algorithm>
#include <vector>

#include "platform/check.h"

namespace orva::DER {
namespace {

constexpr std::uint8_t kIntegerTag = 0x02;
constexpr std::uint8_t kBitStringTag = 0x03;
constexpr std::uint8_t kOidTag = 0x06;
constexpr std::uint8_t kUtf8Tag = 0x0C;
constexpr std::uint8_t kUtcTimeTag = 0x17;
constexpr std::uint8_t kGeneralizedTimeTag = 0x18;

Bytes text(std::uint8_t tag, std::string_view value) { return tlv(tag, viewOf(value)); }

void appendBase128(Bytes& out, std::uint64_t arc) {
  std::vector<std::uint8_t> groups{static_cast<std::uint8_t>(arc & 0x7F)};
  for (arc >>= 7; arc > 0; arc >>= 7)
    groups.push_back(static_cast<std::uint8_t>(0x80 | (arc & 0x7F)));
  out.insert(out.end(), groups.rbegin(), groups.rend());
}

}  // namespace

Bytes tlv(std::uint8_t tag, ByteView content) {
  const auto length = content.size();
  check(length <= 0xFFFF, "DER content too long");
  Bytes element{tag};
  if (length < 0x80) {
    element.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= 0xFF) {
    element.insert(element.end(), {0x81, static_cast<std::uint8_t>(length)});
  } else {
    element.insert(element.end(), {0x82, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)});
  }
  element.insert(element.end(), content.begin(), content.end());
  return element;
}

Bytes oid(std::initializer_list<std::uint64_t> arcs) {
  check(arcs.size() >= 2, "an OID has at least two arcs");
  const auto* arc = arcs.begin();
  const auto first = arc[0] * 40 + arc[1];
  check(first <= 0xFF, "the first two arcs of an OID must fit one byte");
  Bytes content{static_cast<std::uint8_t>(first)};
  for (arc += 2; arc != arcs.end(); ++arc) appendBase128(content, *arc);
  return tlv(kOidTag, content);
}

Bytes integer(ByteView magnitude) {
  // The shortest form: leading zero bytes go, and one zero byte leads when the value is zero or
  // when its top bit is set, which would read as a minus sign.
  const auto first = std::ranges::find_if(magnitude, [](std::uint8_t b) { return b != 0; });
  const ByteView significant(first, magnitude.end());
  const bool zeroFirst = significant.empty() || (significant.front() & 0x80) != 0;
  Bytes content(zeroFirst ? 1 : 0, 0x00);
  content.insert(content.end(), significant.begin(), significant.end());
  return tlv(kIntegerTag, content);
}

Bytes bitString(ByteView content) {
  Bytes unusedBitsFirst{0x00};
  unusedBitsFirst.insert(unusedBitsFirst.end(), content.begin(), content.end());
  return tlv(kBitStringTag, unusedBitsFirst);
}

Bytes utf8(std::string_view value) { return text(kUtf8Tag, value); }
Bytes utcTime(std::string_view value) { return text(kUtcTimeTag, value); }
Bytes generalizedTime(std::string_view value) { return text(kGeneralizedTimeTag, value); }

}  // namespace orva::DER
