#include "platform/crypto/pbkdf2.h"

#include <openssl/evp.h>

#include <climits>

#include "platform/check.h"

namespace orva::Pbkdf2 {

Bytes hmacSha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length) {
  check(iterations >= 1 && iterations <= INT_MAX, "PBKDF2 needs at least one round");
  check(length >= 1 && length <= INT_MAX, "PBKDF2 needs a key length");
  check(password.size() <= INT_MAX && salt.size() <= INT_MAX, "PBKDF2 input too long");

  Bytes key(length);
  const int done = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                     static_cast<int>(password.size()), salt.data(),
                                     static_cast<int>(salt.size()), static_cast<int>(iterations),
                                     EVP_sha256(), static_cast<int>(length), key.data());
  check(done == 1, "PBKDF2-HMAC-SHA256 failed");
  return key;
}

}  // namespace orva::Pbkdf2
