#include "install/release_signature.h"

#include "platform/app_identity.h"
#include "platform/crypto/ed25519.h"

namespace orva::ReleaseSignature {
namespace {

UpdateClientFailure archiveNotTrusted(const std::string& why) {
  return UpdateClientFailure::notTrusted("archive signature: " + why);
}

}  // namespace

std::string message(const UpdateRelease& release) {
  std::string text = "orva-release-v2\n";
  for (const auto& line :
       {std::string(kBundleIdentifier), release.version, std::to_string(release.build),
        std::to_string(release.protocolVersion), UpdateRelease::systemText(release.minimumSystem),
        std::to_string(release.size), release.sha256}) {
    text += line;
    text += '\n';
  }
  return text;
}

std::optional<ManifestSignature> make(ByteView privateKey, const UpdateRelease& release) {
  return ManifestSignature::make(privateKey, message(release));
}

std::optional<UpdateClientFailure> problem(const UpdateRelease& release,
                                           const BundleTrust::Keys& keys) {
  if (!release.signature) return archiveNotTrusted("missing");
  const auto& signature = *release.signature;
  for (const auto& revoked : keys.revoked) {
    if (revoked == signature.keyID) {
      return UpdateClientFailure::revoked("archive signature: key " + signature.keyID + " revoked");
    }
  }
  for (const auto& key : keys.pinned) {
    if (ManifestSignature::keyIDOf(key) != signature.keyID) continue;
    if (Ed25519::verify(key, viewOf(message(release)), signature.signature)) return std::nullopt;
    return archiveNotTrusted("bad signature");
  }
  return archiveNotTrusted("unknown key " + signature.keyID);
}

}  // namespace orva::ReleaseSignature
