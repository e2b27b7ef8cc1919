#include "nat/punch_cert.h"

#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

#include "nat/der.h"
#include "nat/punch_identity.h"
#include "platform/crypto/hkdf.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

struct DerCase {
  const char* name;
  Bytes written;
  Bytes expected;
};

class DerEncoding : public testing::TestWithParam<DerCase> {};

TEST_P(DerEncoding, WritesTheDistinguishedForm) {
  EXPECT_EQ(GetParam().written, GetParam().expected);
}

Bytes headerOf(const Bytes& element, std::size_t contentSize) {
  EXPECT_EQ(element.size() >= contentSize, true);
  return Bytes(element.begin(), element.end() - static_cast<std::ptrdiff_t>(contentSize));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DerEncoding,
    testing::Values(
        DerCase{"IntegerKeepsAZeroBeforeATopBit", DER::integer(hex("00 80")), hex("02 02 00 80")},
        DerCase{"IntegerAddsAZeroBeforeATopBit", DER::integer(hex("80")), hex("02 02 00 80")},
        DerCase{"IntegerOfNothingIsZero", DER::integer({}), hex("02 01 00")},
        DerCase{"IntegerOfZerosIsZero", DER::integer(hex("00 00")), hex("02 01 00")},
        DerCase{"IntegerDropsLeadingZeros", DER::integer(hex("00 00 01 00")), hex("02 02 01 00")},
        DerCase{"IntegerBelowTheTopBit", DER::integer(hex("7F")), hex("02 01 7F")},
        DerCase{"Length127", headerOf(DER::tlv(0x04, Bytes(127)), 127), hex("04 7F")},
        DerCase{"Length128", headerOf(DER::tlv(0x04, Bytes(128)), 128), hex("04 81 80")},
        DerCase{"Length255", headerOf(DER::tlv(0x04, Bytes(255)), 255), hex("04 81 FF")},
        DerCase{"Length256", headerOf(DER::tlv(0x04, Bytes(256)), 256), hex("04 82 01 00")},
        DerCase{"Length65535", headerOf(DER::tlv(0x04, Bytes(65535)), 65535), hex("04 82 FF FF")},
        DerCase{"OidOfTheEcPublicKey", DER::oid({1, 2, 840, 10045, 2, 1}),
                hex("06 07 2A 86 48 CE 3D 02 01")},
        DerCase{"OidOfEcdsaWithSha256", DER::oid({1, 2, 840, 10045, 4, 3, 2}),
                hex("06 08 2A 86 48 CE 3D 04 03 02")},
        DerCase{"OidOfTheCommonName", DER::oid({2, 5, 4, 3}), hex("06 03 55 04 03")},
        DerCase{"OidWithAnArcOfThreeGroups", DER::oid({1, 3, 16384}), hex("06 04 2B 81 80 00")},
        DerCase{"BitStringHasNoUnusedBits", DER::bitString(hex("04 FF")), hex("03 03 00 04 FF")},
        DerCase{"Utf8", DER::utf8("ORVA"), hex("0C 04 4F 52 56 41")},
        DerCase{"UtcTime", DER::utcTime("250101000000Z"),
                hex("17 0D 32 35 30 31 30 31 30 30 30 30 30 30 5A")},
        DerCase{"GeneralizedTime", DER::generalizedTime("20991231235959Z"),
                hex("18 0F 32 30 39 39 31 32 33 31 32 33 35 39 35 39 5A")}),
    [](const auto& info) { return std::string(info.param.name); });

Bytes secretOf(std::uint8_t first) {
  Bytes secret(32);
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(first + i);
  return secret;
}

Bytes hkdfCandidate(const Bytes& secret, std::uint8_t counter) {
  Bytes info = {'d', 'o', 'o', 'r', '-', 'k', 'e', 'y', counter};
  return Hkdf::sha256(secret, viewOf("qba-punch-v1"), info, 32);
}

TEST(PunchCertSigningKey, IsTheFirstHkdfOutputThatIsAScalar) {
  const auto secret = secretOf(0);
  const auto key = PunchCert::signingKey(secret);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->scalar(), hkdfCandidate(secret, 0));

  // A refused candidate moves on to the next counter value.
  int asked = 0;
  const auto second = PunchCert::signingKey(secret, [&](ByteView candidate) {
    return ++asked > 1 && P256SigningKey::isScalar(candidate);
  });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->scalar(), hkdfCandidate(secret, 1));
}

TEST(PunchCertSigningKey, GivesNoKeyWhenAll255CounterValuesAreRefused) {
  std::vector<Bytes> candidates;
  const auto key = PunchCert::signingKey(secretOf(0), [&](ByteView candidate) {
    candidates.emplace_back(candidate.begin(), candidate.end());
    return false;
  });
  EXPECT_FALSE(key.has_value());
  ASSERT_EQ(candidates.size(), 255u);
  EXPECT_EQ(candidates.back(), hkdfCandidate(secretOf(0), 254));
}

TEST(PunchCertSigningKey, TheSameSecretGivesTheSameKeyAndBodyAndAnotherSecretOthers) {
  const auto one = PunchCert::signingKey(secretOf(0));
  const auto again = PunchCert::signingKey(secretOf(0));
  const auto other = PunchCert::signingKey(secretOf(1));
  ASSERT_TRUE(one && again && other);
  EXPECT_EQ(one->scalar(), again->scalar());
  EXPECT_EQ(PunchCert::tbsCertificate(one->publicPoint()),
            PunchCert::tbsCertificate(again->publicPoint()));
  EXPECT_NE(one->scalar(), other->scalar());
  EXPECT_NE(PunchCert::tbsCertificate(one->publicPoint()),
            PunchCert::tbsCertificate(other->publicPoint()));
}

// Everything in the body up to the public point's 64 coordinate bytes.
const Bytes kBodyBeforeThePoint =
    hex("30 81 B3"                                            // tbsCertificate, 179 bytes
        "A0 03 02 01 02"                                      // version 3
        "02 01 01"                                            // serial 1
        "30 0A 06 08 2A 86 48 CE 3D 04 03 02"                 // ecdsa-with-SHA256
        "30 0F 31 0D 30 0B 06 03 55 04 03 0C 04 4F 52 56 41"  // issuer CN=ORVA
        "30 20 17 0D 32 35 30 31 30 31 30 30 30 30 30 30 5A"  // not before
        "18 0F 32 30 39 39 31 32 33 31 32 33 35 39 35 39 5A"  // not after
        "30 0F 31 0D 30 0B 06 03 55 04 03 0C 04 4F 52 56 41"  // subject CN=ORVA
        "30 59 30 13 06 07 2A 86 48 CE 3D 02 01"              // id-ecPublicKey
        "06 08 2A 86 48 CE 3D 03 01 07 03 42 00 04");         // prime256v1, the point

// What the phone app derives from the secret 00 01 02 .. 1F, worked out apart from this code (an
// HKDF and P-256 written from their standards): pinned so that neither side drifts.
TEST(PunchCertGoldenVector, FixedSecretGivesThePinnedScalarAndBody) {
  const auto key = PunchCert::signingKey(secretOf(0));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->scalar(),
            hex("84C27106 9F360E98 8C62CD6E 9BAA52E1 351E554D 71563B6C 433B2D5D 77050462"));
  auto tbs = kBodyBeforeThePoint;
  const auto coordinates =
      hex("BFF4150D 42DB3965 E8A60E77 CA5EB204 8BD0E21E 49F5FEDA 1893D2BD 8537A8F8"
          "94019D27 B26097DB 98DCE2C7 F82C6A1E A474F526 CEAF2359 A1228AE4 9E70AA20");
  tbs.insert(tbs.end(), coordinates.begin(), coordinates.end());
  EXPECT_EQ(PunchCert::tbsCertificate(key->publicPoint()), tbs);
}

TEST(PunchCertBody, Is182BytesLaidOutAsSharedWithThePhone) {
  const auto key = PunchCert::signingKey(secretOf(7));
  ASSERT_TRUE(key.has_value());
  const auto tbs = PunchCert::tbsCertificate(key->publicPoint());
  ASSERT_EQ(tbs.size(), 182u);
  EXPECT_EQ(Bytes(tbs.begin(), tbs.begin() + 118), kBodyBeforeThePoint);
  EXPECT_EQ(Bytes(tbs.begin() + 117, tbs.end()), key->publicPoint());
  // Issuer and subject are the same bytes.
  EXPECT_EQ(Bytes(tbs.begin() + 23, tbs.begin() + 40), Bytes(tbs.begin() + 74, tbs.begin() + 91));
  EXPECT_EQ(PunchCert::subjectPublicKeyInfo(key->publicPoint()),
            Bytes(tbs.begin() + 91, tbs.end()));
}

class PunchCertSize : public testing::TestWithParam<std::size_t> {};

// The usual signatures are 70 to 72 bytes (r and s each with or without a leading zero).
TEST_P(PunchCertSize, WholeCertificateIs201BytesPlusTheSignature) {
  const auto key = PunchCert::signingKey(secretOf(0));
  ASSERT_TRUE(key.has_value());
  const Bytes signature(GetParam(), 0x5A);
  const auto certificate =
      PunchCert::certificateDER(*key, [&](const P256SigningKey&, ByteView) { return signature; });
  ASSERT_TRUE(certificate.has_value());
  const auto contentSize = 182 + 12 + 3 + GetParam();
  EXPECT_EQ(certificate->size(), 4 + contentSize);
  EXPECT_EQ(Bytes(certificate->begin(), certificate->begin() + 4),
            (Bytes{0x30, 0x82, 0x01, static_cast<std::uint8_t>(contentSize - 256)}));
  const auto tbs = PunchCert::tbsCertificate(key->publicPoint());
  EXPECT_EQ(Bytes(certificate->begin() + 4, certificate->begin() + 186), tbs);
  auto tail = hex("30 0A 06 08 2A 86 48 CE 3D 04 03 02 03");
  tail.push_back(static_cast<std::uint8_t>(GetParam() + 1));
  tail.push_back(0x00);
  tail.insert(tail.end(), signature.begin(), signature.end());
  EXPECT_EQ(Bytes(certificate->begin() + 186, certificate->end()), tail);
}

INSTANTIATE_TEST_SUITE_P(Signatures, PunchCertSize, testing::Values(70u, 71u, 72u));

TEST(PunchCertSigningFailure, GivesNoCertificateAndNoIdentity) {
  const auto key = PunchCert::signingKey(secretOf(0));
  ASSERT_TRUE(key.has_value());
  const PunchCert::Signer fails = [](const P256SigningKey&, ByteView) {
    return std::optional<Bytes>();
  };
  const PunchCert::Signer empty = [](const P256SigningKey&, ByteView) {
    return std::optional<Bytes>(Bytes{});
  };
  EXPECT_FALSE(PunchCert::certificateDER(*key, fails).has_value());
  EXPECT_FALSE(PunchCert::certificateDER(*key, empty).has_value());
  EXPECT_EQ(PunchIdentity::make(secretOf(0), fails), nullptr);
  EXPECT_NE(PunchIdentity::make(secretOf(0)), nullptr);
}

struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<X509, X509Deleter> parsed(const Bytes& der) {
  const unsigned char* cursor = der.data();
  std::unique_ptr<X509, X509Deleter> certificate(
      d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  EXPECT_EQ(cursor, der.data() + der.size()) << "bytes left after the certificate";
  return certificate;
}

std::string timeText(const ASN1_TIME* time) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                     static_cast<std::size_t>(ASN1_STRING_length(time)));
}

TEST(PunchIdentityMade, OpenSslReadsItAndItVerifiesUnderItsOwnKey) {
  const auto identity = PunchIdentity::make(secretOf(3));
  ASSERT_NE(identity, nullptr);
  const auto certificate = parsed(identity->certificateDer);
  ASSERT_NE(certificate, nullptr);

  EVP_PKEY* publicKey = X509_get0_pubkey(certificate.get());
  ASSERT_NE(publicKey, nullptr);
  EXPECT_EQ(X509_verify(certificate.get(), publicKey), 1);
  EXPECT_EQ(X509_get_version(certificate.get()), 2);  // version 3
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 1);
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate.get()),
                          X509_get_subject_name(certificate.get())),
            0);
  char commonName[16] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, commonName,
                            sizeof commonName);
  EXPECT_STREQ(commonName, "ORVA");
  EXPECT_EQ(timeText(X509_get0_notBefore(certificate.get())), "250101000000Z");
  EXPECT_EQ(timeText(X509_get0_notAfter(certificate.get())), "20991231235959Z");

  const unsigned char* cursor = identity->privateKeyDer.data();
  std::unique_ptr<EVP_PKEY, KeyDeleter> privateKey(
      d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(identity->privateKeyDer.size())));
  ASSERT_NE(privateKey, nullptr);
  EXPECT_EQ(X509_check_private_key(certificate.get(), privateKey.get()), 1);
}

TEST(PunchCertDoorKey, IsThePublicKeyInfoOfTheDoorsCertificate) {
  const auto identity = PunchIdentity::make(secretOf(5));
  ASSERT_NE(identity, nullptr);
  const auto certificate = parsed(identity->certificateDer);
  ASSERT_NE(certificate, nullptr);
  unsigned char* encoded = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &encoded);
  ASSERT_GT(length, 0);
  const Bytes fromCertificate(encoded, encoded + length);
  OPENSSL_free(encoded);

  const auto pinned = PunchCert::doorPublicKeyInfo(secretOf(5));
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->size(), 91u);
  EXPECT_EQ(*pinned, fromCertificate);
  EXPECT_NE(PunchCert::doorPublicKeyInfo(secretOf(6)), pinned);
}

}  // namespace
}  // namespace orva
