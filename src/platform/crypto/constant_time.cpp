#include "platform/crypto/constant_time.h"

#include <openssl/crypto.h>

namespace orva::ConstantTime {

bool equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // CRYPTO_memcmp ORs the XOR of every pair in code the optimiser cannot cut short.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orva::ConstantTime
