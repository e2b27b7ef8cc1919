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
// over "orva-release-v2\n" and then the program's identifier, the version, build, protocol, the
// oldest system ("2.36.0"), the archive's size and SHA-256 digest, one a line: every value the
// program decides by. Whoever can change the feed but holds no key can neither point the program
// at an archive of their own nor hold a release back or push it onto a system it cannot run on.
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
