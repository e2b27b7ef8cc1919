#include "platform/crypto/p256_signing_key.h"

#include <gmock/gmock.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/crypto/sha256.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

// The order n of the P-256 group.
const Bytes kOrder = hex("FFFFFFFF 00000000 FFFFFFFF FFFFFFFF BCE6FAAD A7179E84 F3B9CAC2 FC632551");

Bytes minusOne(Bytes number) {
  for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
    if ((*byte)-- != 0) break;
  }
  return number;
}

Bytes one() {
  Bytes number(32, 0);
  number.back() = 1;
  return number;
}

struct ScalarCase {
  const char* name;
  Bytes bytes;
  bool isScalar;
};

class P256Scalar : public testing::TestWithParam<ScalarCase> {};

TEST_P(P256Scalar, LiesBetweenOneAndTheOrderMinusOne) {
  EXPECT_EQ(P256SigningKey::isScalar(GetParam().bytes), GetParam().isScalar);
  EXPECT_EQ(P256SigningKey::fromScalar(GetParam().bytes).has_value(), GetParam().isScalar);
}

INSTANTIATE_TEST_SUITE_P(Table, P256Scalar,
                         testing::Values(ScalarCase{"Zero", Bytes(32, 0), false},
                                         ScalarCase{"One", one(), true},
                                         ScalarCase{"OrderMinusOne", minusOne(kOrder), true},
                                         ScalarCase{"Order", kOrder, false},
                                         ScalarCase{"AllOnes", Bytes(32, 0xFF), false},
                                         ScalarCase{"ShortOfAByte", Bytes(31, 0x01), false},
                                         ScalarCase{"OneByteTooMany", Bytes(33, 0x01), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1·G is the curve's generator.
TEST(P256SigningKeyPoint, OfScalarOneIsTheGenerator) {
  const auto key = P256SigningKey::fromScalar(one());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->scalar(), one());
  EXPECT_EQ(key->publicPoint(),
            hex("04"
                "6B17D1F2 E12C4247 F8BCE6E5 63A440F2 77037D81 2DEB33A0 F4A13945 D898C296"
                "4FE342E2 FE1A7F9B 8EE7EB4A 7C0F9E16 2BCE3357 6B315ECE CBB64068 37BF51F5"));
}

struct PublicKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

TEST(P256SigningKeySignature, VerifiesUnderThePublicPointAndThePkcs8KeyIsTheSame) {
  const auto key = P256SigningKey::fromScalar(
      hex("C9AFA9D8 45BA7516 6B5C2157 67B1D693 4E50C3DB 36E89B12 7B8A622B 120F6721"));
  ASSERT_TRUE(key.has_value());
  const auto message = viewOf("the body of a certificate");
  const auto signature = key->signSha256(message);
  ASSERT_TRUE(signature.has_value());

  // The private key as PKCS#8 reads back and checks the signature.
  const auto pkcs8 = key->pkcs8Der();
  ASSERT_TRUE(pkcs8.has_value());
  const unsigned char* cursor = pkcs8->data();
  std::unique_ptr<EVP_PKEY, PublicKeyDeleter> read(
      d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(pkcs8->size())));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(read.get()), 256);

  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, read.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(context.get(), signature->data(), signature->size(), message.data(),
                             message.size()),
            1);
  const auto tampered = viewOf("the body of a certificatf");
  ASSERT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, read.get()), 1);
  EXPECT_NE(EVP_DigestVerify(context.get(), signature->data(), signature->size(), tampered.data(),
                             tampered.size()),
            1);
}

TEST(P256SigningKeyMove, TheMovedKeyStillSigns) {
  auto key = P256SigningKey::fromScalar(one());
  ASSERT_TRUE(key.has_value());
  P256SigningKey moved = std::move(*key);
  EXPECT_EQ(moved.scalar(), one());
  EXPECT_TRUE(moved.signSha256(viewOf("x")).has_value());
}

}  // namespace
}  // namespace orva
