#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// Base64url without "=" fill (RFC 4648 section 5), as rendezvous tokens and sealed boxes travel.
namespace Base64URL {

std::string encode(ByteView bytes);

// Only "A"-"Z", "a"-"z", "0"-"9", "-" and "_" are taken, so "=", "+", "/", blanks and line breaks
// all give nothing, as does a length that leaves 1 over a multiple of 4 and a last symbol whose
// spare bits are not zero (so each byte string has exactly one text). The empty text is empty
// bytes.
std::optional<Bytes> decode(std::string_view text);

}  // namespace Base64URL
}  // namespace orva
