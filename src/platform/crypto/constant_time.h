#pragma once

#include "platform/bytes.h"

namespace orva {

// Comparisons whose running time does not depend on the bytes compared.
namespace ConstantTime {

// True when both hold the same bytes. Unequal lengths answer false at once (the length is not a
// secret); otherwise every byte is read, however early a difference comes.
bool equal(ByteView a, ByteView b);

}  // namespace ConstantTime
}  // namespace orva
