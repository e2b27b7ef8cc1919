#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace orva {

// Password-based key derivation (RFC 8018). Deliberately slow: it runs `iterations` HMACs.
namespace Pbkdf2 {

// Stops the program when the derivation fails or is asked for no rounds or no bytes: a key
// that silently came out weak or empty would be used as if it were strong.
Bytes hmacSha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);

}  // namespace Pbkdf2
}  // namespace orva
