#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// Bytes written as lower-case hexadecimal digits, two a byte, as digests and key names are shown.
namespace HexText {

std::string of(ByteView bytes);

// The bytes that `text` writes; none unless every character is a lower-case hexadecimal digit and
// there is an even number of them.
std::optional<Bytes> parse(std::string_view text);

}  // namespace HexText
}  // namespace orva
