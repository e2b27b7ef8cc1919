#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// The few DER (ITU-T X.690) elements our own certificate is made of. Every element is written
// in its one distinguished form, so the same content always gives the same bytes.
namespace DER {

// Tag, length, content. The length takes one byte below 128, 0x81 and one byte up to 255, 0x82
// and two bytes up to 65,535; longer content stops the program (nothing we write comes near).
Bytes tlv(std::uint8_t tag, ByteView content);

// An OBJECT IDENTIFIER of at least two arcs, the first two packed into one byte (which they must
// fit), every further arc in base 128.
Bytes oid(std::initializer_list<std::uint64_t> arcs);

// An INTEGER from a big-endian magnitude: leading zero bytes dropped (none left: the single byte
// 0), and a 0x00 put in front when the top bit is set, so it never reads as negative.
Bytes integer(ByteView magnitude);

// A BIT STRING with no unused bits.
Bytes bitString(ByteView content);

Bytes utf8(std::string_view text);
Bytes utcTime(std::string_view text);
Bytes generalizedTime(std::string_view text);

}  // namespace DER
}  // namespace orva
