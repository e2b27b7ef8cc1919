#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/bytes.h"

struct evp_pkey_st;

namespace orva {

// A NIST P-256 private key made from its 32-byte scalar, for a certificate this program writes
// and signs itself. The scalar is wiped when the key goes; the key can be moved, not copied.
class P256SigningKey {
 public:
  static constexpr std::size_t kScalarSize = 32;
  static constexpr std::size_t kPublicPointSize = 65;  // 0x04, X, Y

  // Whether these big-endian bytes are a private scalar: exactly 32 of them, between 1 and the
  // group order minus 1.
  static bool isScalar(ByteView bytes);

  // The key whose private scalar is these bytes; nothing when they are no scalar or the library
  // fails to make the key. The bytes given are wiped either way.
  static std::optional<P256SigningKey> fromScalar(Bytes scalar);

  P256SigningKey(P256SigningKey&& other) noexcept;
  P256SigningKey& operator=(P256SigningKey&& other) noexcept;
  P256SigningKey(const P256SigningKey&) = delete;
  P256SigningKey& operator=(const P256SigningKey&) = delete;
  ~P256SigningKey();

  // The 32-byte big-endian private scalar.
  const Bytes& scalar() const { return scalar_; }
  // The public point, uncompressed: 0x04, X, Y.
  const Bytes& publicPoint() const { return publicPoint_; }

  // ECDSA with SHA-256 over `message`, as the DER SEQUENCE { INTEGER r, INTEGER s }; nothing when
  // the library fails to sign.
  std::optional<Bytes> signSha256(ByteView message) const;

  // The private key as a PKCS#8 PrivateKeyInfo in DER, the form TLS libraries read; nothing when
  // the library fails to write it.
  std::optional<Bytes> pkcs8Der() const;

 private:
  struct KeyDeleter {
    void operator()(evp_pkey_st* key) const;
  };
  using KeyHandle = std::unique_ptr<evp_pkey_st, KeyDeleter>;

  P256SigningKey(Bytes scalar, Bytes publicPoint, KeyHandle key);
  void wipe();

  Bytes scalar_;
  Bytes publicPoint_;
  KeyHandle key_;
};

}  // namespace orva
