#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/bytes.h"
#include "platform/crypto/p256_signing_key.h"

namespace orva {

// The punch door's key and self-signed certificate, derived from a 32-byte secret that we share
// with one phone (its device key, or the QR ticket). Key and certificate body are pure functions
// of the secret, so the phone derives the same public key and knows the door without any
// authority. The derivation and the certificate's layout are shared with the phone app byte for
// byte; only the signature differs between two builds.
namespace PunchCert {

// HKDF-SHA256 salt and info label; a counter byte follows the info.
inline constexpr std::string_view kSalt = "qba-punch-v1";
inline constexpr std::string_view kInfo = "door-key";
inline constexpr int kCounterValues = 255;

// Whether a derived candidate is a private scalar; the tests swap in their own.
using ScalarTest = std::function<bool(ByteView candidate)>;

// The first of HKDF-SHA256(secret, salt, info + counter) for counter 0, 1, ... 254 that is a
// P-256 scalar (0 < k < n). Nothing when all 255 are refused (a chance of about one in 2^32
// each) or the key cannot be made.
std::optional<P256SigningKey> signingKey(ByteView secret,
                                         const ScalarTest& isScalar = P256SigningKey::isScalar);

// SubjectPublicKeyInfo of an uncompressed P-256 point: id-ecPublicKey, prime256v1, the point.
Bytes subjectPublicKeyInfo(ByteView publicPoint);

// The certificate body: version 3, serial 1, ecdsa-with-SHA256, issuer and subject CN "ORVA",
// valid from 2025-01-01 00:00:00 to 2099-12-31 23:59:59 UTC, the key; no extensions.
Bytes tbsCertificate(ByteView publicPoint);

// ECDSA-SHA256 over the body, as a DER signature; nothing when signing fails.
using Signer = std::function<std::optional<Bytes>(const P256SigningKey& key, ByteView tbs)>;
std::optional<Bytes> signWithKey(const P256SigningKey& key, ByteView tbs);

// The whole certificate in DER, signed by its own key; nothing when signing fails (a certificate
// without a valid signature is one the phone must refuse).
std::optional<Bytes> certificateDER(const P256SigningKey& key, const Signer& sign = signWithKey);

// What a phone holding `secret` pins the door's certificate to: its SubjectPublicKeyInfo DER.
std::optional<Bytes> doorPublicKeyInfo(ByteView secret);

}  // namespace PunchCert
}  // namespace orva
