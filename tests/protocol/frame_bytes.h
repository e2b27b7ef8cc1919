#pragma once

#include "platform/bytes.h"
#include "protocol/frame.h"

namespace orva::test {

// A frame as plain bytes: to compare with what a test expects, or to hand to a peer.
inline Bytes bytesOf(const Frame& frame) { return Bytes(frame.begin(), frame.end()); }

}  // namespace orva::test
