#pragma once

#include <cstddef>

#include "platform/bytes.h"

namespace orva {

// Ed25519 signatures (RFC 8032) on raw keys: a private key is its 32-byte seed, a public key its
// 32-byte encoding.
namespace Ed25519 {

inline constexpr std::size_t kPrivateKeySize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

struct KeyPair {
  Bytes privateKey;
  Bytes publicKey;
};

// A new key pair from the system's secure generator.
KeyPair generate();
// The public key that belongs to `privateKey`; none when it is not a private key.
Bytes publicKeyOf(ByteView privateKey);
// The signature of `message`; empty when `privateKey` is not a private key.
Bytes sign(ByteView privateKey, ByteView message);
// Whether `signature` is the signature of exactly `message` under `publicKey`. A key or signature
// of the wrong length is simply not valid.
bool verify(ByteView publicKey, ByteView message, ByteView signature);

}  // namespace Ed25519
}  // namespace orva
