#include "install/manifest_signature.h"

#include <nlohmann/json.hpp>

#include "platform/crypto/ed25519.h"
#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"

namespace orva {
namespace {

constexpr std::size_t kKeyIDSize = 8;

}  // namespace

std::string ManifestSignature::keyIDOf(ByteView publicKey) {
  const auto digest = Sha256::digest(publicKey);
  return HexText::of(ByteView(digest).first(kKeyIDSize));
}

std::optional<ManifestSignature> ManifestSignature::make(ByteView privateKey,
                                                         std::string_view manifest) {
  const auto publicKey = Ed25519::publicKeyOf(privateKey);
  auto signature = Ed25519::sign(privateKey, viewOf(manifest));
  if (publicKey.empty() || signature.empty()) return std::nullopt;
  return ManifestSignature{keyIDOf(publicKey), std::move(signature)};
}

std::string ManifestSignature::text() const {
  const nlohmann::ordered_json document = {{"key", keyID}, {"signature", HexText::of(signature)}};
  return document.dump(1) + "\n";
}

std::optional<ManifestSignature> ManifestSignature::parse(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto key = document.find("key");
  const auto signature = document.find("signature");
  if (key == document.end() || signature == document.end() || !key->is_string() ||
      !signature->is_string()) {
    return std::nullopt;
  }
  const auto keyBytes = HexText::parse(key->get<std::string>());
  auto signatureBytes = HexText::parse(signature->get<std::string>());
  if (!keyBytes || keyBytes->size() != kKeyIDSize || !signatureBytes ||
      signatureBytes->size() != Ed25519::kSignatureSize) {
    return std::nullopt;
  }
  return ManifestSignature{key->get<std::string>(), std::move(*signatureBytes)};
}

}  // namespace orva
