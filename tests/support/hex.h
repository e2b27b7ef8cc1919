#pragma once

#include <string_view>

#include "platform/bytes.h"

namespace orva::test {

// "81 | 0A 00" → the bytes 81 0A 00; blanks and bars only make expectations readable. An odd
// number of digits fails the test that wrote it.
Bytes fromHex(std::string_view text);

// The short name expectations are written with: hex("81 0A 00").
inline Bytes hex(std::string_view text) { return fromHex(text); }

}  // namespace orva::test
