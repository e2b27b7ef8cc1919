#pragma once

#include <optional>
#include <string>

#include "install/bundle_trust.h"
#include "install/manifest_signature.h"
#include "install/update_client_failure.h"
#include "install/update_release.h"
#include "platform/bytes.h"

namespace orva {

// The maker's signature over a release as its feed names it: an Ed25519 signature by a pinned key
// over "orva-release-v1\n" and then the program's identifier, the version, build, protocol, the
// archive's size and SHA-256 digest, one a line. Whoever can change the feed but holds no key
// cannot point the program at an archive of their own.
namespace ReleaseSignature {

// The signed text.
std::string message(const UpdateRelease& release);
// The signature of `release` by `privateKey`; none when that is not a private key.
std::optional<ManifestSignature> make(ByteView privateKey, const UpdateRelease& release);
// None when the release carries a signature by a pinned key that was not revoked, and it holds.
// Otherwise notTrusted("archive signature: missing" / "unknown key <id>" / "bad signature"), or
// revoked("archive signature: key <id> revoked").
std::optional<UpdateClientFailure> problem(const UpdateRelease& release,
                                           const BundleTrust::Keys& keys);

}  // namespace ReleaseSignature
}  // namespace orva
