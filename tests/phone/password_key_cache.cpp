#include "phone/password_key_cache.h"

#include <map>
#include <mutex>
#include <string>

#include "protocol/qba_security.h"
#include "support/hex.h"

namespace orva::phone {
namespace {

// PBKDF2-HMAC-SHA256 of the normalized password, salt "qba-password-key-v1", 600,000 rounds.
// A changed salt or round count makes the server tests that derive for real disagree with these.
std::map<std::string, Bytes, std::less<>> writtenDownKeys() {
  return {
      {"ABCD-EFGH",
       test::fromHex("affcb33cc93ff6244a90426dff534ce82fd7abb34a59a33c92d61fd8991cc77b")},
      {"WXYZ-2345",
       test::fromHex("65d5f512d99a89f1657286cf7e2f70230698aac3984be54e2ca7c1d95ffc26eb")},
      {"KLMN-PQRS",
       test::fromHex("b695ed1b485ca100d9133f17af37f29f35a9f6307510a454b219a686c4771b44")},
  };
}

}  // namespace

Bytes cachedPasswordKey(std::string_view password) {
  static std::mutex lock;
  static std::map<std::string, Bytes, std::less<>> keys = writtenDownKeys();
  std::lock_guard guard(lock);
  auto found = keys.find(password);
  if (found == keys.end()) {
    found = keys.emplace(std::string(password), QBASecurity::derivePSK(password)).first;
  }
  return found->second;
}

}  // namespace orva::phone
