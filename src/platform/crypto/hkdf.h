#pragma once

#include <cstddef>

#include "platform/bytes.h"

namespace orva {

// Extract-and-expand key derivation (RFC 5869).
namespace Hkdf {

// `length` bytes derived from the input key material under `salt` and `info`. Stops the program
// when asked for no bytes, for more than 255 blocks of SHA-256, or when the derivation fails: a
// key that silently came out short or empty would be used as if it were sound.
Bytes sha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);

}  // namespace Hkdf
}  // namespace orva
