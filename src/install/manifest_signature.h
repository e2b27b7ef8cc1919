#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// Signature/manifest.sig: which key signed the manifest and its Ed25519 signature of the
// manifest's exact bytes.
struct ManifestSignature {
  // 16 lower-case hexadecimal digits: the first 8 bytes of the SHA-256 of the raw public key.
  std::string keyID;
  Bytes signature;

  friend bool operator==(const ManifestSignature&, const ManifestSignature&) = default;

  static std::string keyIDOf(ByteView publicKey);
  // The signature of `manifest` by `privateKey`; none when that is not a private key.
  static std::optional<ManifestSignature> make(ByteView privateKey, std::string_view manifest);

  std::string text() const;
  // None unless the text holds a well-formed key id and a signature of the right length.
  static std::optional<ManifestSignature> parse(std::string_view text);
};

}  // namespace orva
