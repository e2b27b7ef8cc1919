#include "phone/password_key_cache.h"

#include <gtest/gtest.h>

#include "protocol/qba_security.h"

namespace orva::phone {
namespace {

// The keys written down for speed are the keys the host derives: three real derivations, here
// only.
TEST(CachedPasswordKey, IsWhatTheHostDerivesForEveryWrittenDownPassword) {
  for (const char* password : {"ABCD-EFGH", "WXYZ-2345", "KLMN-PQRS"}) {
    EXPECT_EQ(cachedPasswordKey(password), QBASecurity::derivePSK(password)) << password;
  }
}

TEST(CachedPasswordKey, DerivesAnyOtherPasswordAsTheHostDoes) {
  EXPECT_EQ(cachedPasswordKey("pass word 99"), QBASecurity::derivePSK("PASSWORD99"));
}

}  // namespace
}  // namespace orva::phone
