#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// Standard base64 (RFC 4648 section 4: "+", "/" and "=" padding), as stored records use it.
namespace Base64 {

std::string encode(ByteView bytes);

// Accepts only what encode() writes: no white space, no missing or extra padding, no URL-safe
// symbols, and zero in the bits of the last symbol that carry no data. So each byte string has
// exactly one accepted text, and damage to a stored text is noticed rather than decoded into
// other bytes.
std::optional<Bytes> decode(std::string_view text);

}  // namespace Base64
}  // namespace orva
