#pragma once

#include <cstddef>
#include <optional>

#include "platform/bytes.h"

namespace orva {

// Authenticated encryption with associated data (RFC 8439): a 32-byte key, a 12-byte nonce and a
// 16-byte tag that covers the ciphertext and the associated data.
namespace ChaCha20Poly1305 {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// The ciphertext (as long as the plaintext) followed by the tag. Stops the program for a key or
// nonce of the wrong size, or when the cipher fails: a message sent unsealed or half sealed
// would be worse than none.
Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData);

// The plaintext of ciphertext-and-tag, or nothing when the tag does not hold for the key, nonce
// and associated data (or the sizes are wrong): nothing of an unauthenticated plaintext leaves.
std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData);

}  // namespace ChaCha20Poly1305
}  // namespace orva
