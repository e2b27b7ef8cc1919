#include "nat/punch_cert.h"

#include "nat/der.h"
#include "platform/crypto/hkdf.h"

namespace orva::PunchCert {
namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kExplicitVersion = 0xA0;
constexpr std::uint8_t kVersion3 = 2;
constexpr std::uint8_t kSerialNumber = 1;
constexpr std::string_view kCommonName = "ORVA";
constexpr std::string_view kNotBefore = "250101000000Z";
constexpr std::string_view kNotAfter = "20991231235959Z";

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes sequence(std::initializer_list<Bytes> parts) { return DER::tlv(kSequence, joined(parts)); }

Bytes ecdsaWithSha256() { return sequence({DER::oid({1, 2, 840, 10045, 4, 3, 2})}); }

Bytes name() {
  const auto commonName = sequence({DER::oid({2, 5, 4, 3}), DER::utf8(kCommonName)});
  return sequence({DER::tlv(kSet, commonName)});
}

Bytes validity() { return sequence({DER::utcTime(kNotBefore), DER::generalizedTime(kNotAfter)}); }

Bytes info(std::uint8_t counter) {
  Bytes bytes(kInfo.begin(), kInfo.end());
  bytes.push_back(counter);
  return bytes;
}

}  // namespace

std::optional<P256SigningKey> signingKey(ByteView secret, const ScalarTest& isScalar) {
  for (int counter = 0; counter < kCounterValues; ++counter) {
    // A refused candidate tells nothing of the next one (another info, so another HKDF output).
    auto candidate = Hkdf::sha256(secret, viewOf(kSalt), info(static_cast<std::uint8_t>(counter)),
                                  P256SigningKey::kScalarSize);
    if (isScalar(candidate)) return P256SigningKey::fromScalar(std::move(candidate));
  }
  return std::nullopt;
}

Bytes subjectPublicKeyInfo(ByteView publicPoint) {
  const auto algorithm =
      sequence({DER::oid({1, 2, 840, 10045, 2, 1}), DER::oid({1, 2, 840, 10045, 3, 1, 7})});
  return sequence({algorithm, DER::bitString(publicPoint)});
}

Bytes tbsCertificate(ByteView publicPoint) {
  const std::uint8_t version[] = {kVersion3};
  const std::uint8_t serial[] = {kSerialNumber};
  return sequence({DER::tlv(kExplicitVersion, DER::integer(version)), DER::integer(serial),
                   ecdsaWithSha256(), name(), validity(), name(),
                   subjectPublicKeyInfo(publicPoint)});
}

std::optional<Bytes> signWithKey(const P256SigningKey& key, ByteView tbs) {
  return key.signSha256(tbs);
}

std::optional<Bytes> certificateDER(const P256SigningKey& key, const Signer& sign) {
  auto tbs = tbsCertificate(key.publicPoint());
  auto signature = sign(key, tbs);
  if (!signature || signature->empty()) return std::nullopt;
  return sequence({std::move(tbs), ecdsaWithSha256(), DER::bitString(*signature)});
}

std::optional<Bytes> doorPublicKeyInfo(ByteView secret) {
  const auto key = signingKey(secret);
  if (!key) return std::nullopt;
  return subjectPublicKeyInfo(key->publicPoint());
}

}  // namespace orva::PunchCert
