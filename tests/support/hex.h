#pragma once

#include <string_view>

#include "platform/bytes.h"

namespace orva::test {

// "81 | 0A 00" → the bytes 81 0A 00; blanks and bars only make expectations readable. An odd
// number of digits fails the test that wrote it.
Bytes fromHex(std::string_view text);

}  // namespace orva::test
