#include <gmock/gmock.h>

#include <string>

#include "platform/crypto/ed25519.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

struct Ed25519Vector {
  const char* name;
  const char* privateKey;
  const char* publicKey;
  const char* message;
  const char* signature;
};

class Ed25519KnownAnswer : public testing::TestWithParam<Ed25519Vector> {};

TEST_P(Ed25519KnownAnswer, DerivesSignsAndVerifiesAsTheStandardSays) {
  const auto& v = GetParam();
  const auto message = hex(v.message);
  EXPECT_EQ(Ed25519::publicKeyOf(hex(v.privateKey)), hex(v.publicKey));
  EXPECT_EQ(Ed25519::sign(hex(v.privateKey), message), hex(v.signature));
  EXPECT_TRUE(Ed25519::verify(hex(v.publicKey), message, hex(v.signature)));
}

// RFC 8032, section 7.1, tests 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Rfc8032, Ed25519KnownAnswer,
    testing::Values(
        Ed25519Vector{"Empty", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
                      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                      "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        Ed25519Vector{"OneByte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
                      "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
                      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ed25519, RefusesEveryChangeOfMessageSignatureOrKey) {
  const auto pair = Ed25519::generate();
  const Bytes message = {1, 2, 3, 4};
  const auto signature = Ed25519::sign(pair.privateKey, message);
  ASSERT_TRUE(Ed25519::verify(pair.publicKey, message, signature));

  auto otherMessage = message;
  otherMessage.back() ^= 1;
  auto otherSignature = signature;
  otherSignature[0] ^= 1;
  EXPECT_FALSE(Ed25519::verify(pair.publicKey, otherMessage, signature));
  EXPECT_FALSE(Ed25519::verify(pair.publicKey, message, otherSignature));
  EXPECT_FALSE(Ed25519::verify(Ed25519::generate().publicKey, message, signature));
  // Lengths that are not a key's or a signature's are simply not valid.
  EXPECT_FALSE(Ed25519::verify(Bytes(31), message, signature));
  EXPECT_FALSE(
      Ed25519::verify(pair.publicKey, message, Bytes(signature.begin(), signature.end() - 1)));
  EXPECT_TRUE(Ed25519::sign(Bytes(31), message).empty());
  EXPECT_TRUE(Ed25519::publicKeyOf(Bytes(33)).empty());
}

}  // namespace
}  // namespace orva
