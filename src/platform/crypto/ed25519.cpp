#include "platform/crypto/ed25519.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/crypto/secure_random.h"

namespace orva::Ed25519 {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyFree>;
using DigestHandle = std::unique_ptr<EVP_MD_CTX, DigestFree>;

KeyHandle privateKeyFrom(ByteView seed) {
  if (seed.size() != kPrivateKeySize) return nullptr;
  return KeyHandle(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

KeyHandle publicKeyFrom(ByteView encoded) {
  if (encoded.size() != kPublicKeySize) return nullptr;
  return KeyHandle(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, encoded.data(), encoded.size()));
}

}  // namespace

KeyPair generate() {
  KeyPair pair{SecureRandom::bytes(kPrivateKeySize), {}};
  pair.publicKey = publicKeyOf(pair.privateKey);
  return pair;
}

Bytes publicKeyOf(ByteView privateKey) {
  const auto key = privateKeyFrom(privateKey);
  if (!key) return {};
  Bytes encoded(kPublicKeySize);
  std::size_t length = encoded.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), encoded.data(), &length) != 1 ||
      length != kPublicKeySize) {
    return {};
  }
  return encoded;
}

Bytes sign(ByteView privateKey, ByteView message) {
  const auto key = privateKeyFrom(privateKey);
  const DigestHandle context(EVP_MD_CTX_new());
  if (!key || !context) return {};
  Bytes signature(kSignatureSize);
  std::size_t length = signature.size();
  // Ed25519 hashes the message itself: no digest is named, and the message goes in one call.
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != kSignatureSize) {
    return {};
  }
  return signature;
}

bool verify(ByteView publicKey, ByteView message, ByteView signature) {
  if (signature.size() != kSignatureSize) return false;
  const auto key = publicKeyFrom(publicKey);
  const DigestHandle context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace orva::Ed25519
