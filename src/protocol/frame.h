#pragma once

#include "platform/bytes.h"

namespace orva {

// One whole frame as it goes on the wire: a u32 little-endian body length, the type byte and the
// body. Only ByteWriter makes them.
using Frame = SendBuffer;

}  // namespace orva
