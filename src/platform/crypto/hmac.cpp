#include "platform/crypto/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "platform/check.h"

namespace orva::Hmac {

Bytes sha256(ByteView key, ByteView message) {
  check(key.size() <= INT_MAX, "HMAC key too long");
  Bytes result(kSha256Size);
  unsigned int written = 0;
  const auto* made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
                          message.size(), result.data(), &written);
  check(made != nullptr && written == kSha256Size, "HMAC-SHA256 failed");
  return result;
}

}  // namespace orva::Hmac
