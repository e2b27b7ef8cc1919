#pragma once

#include "install/bundle_trust.h"

namespace orva {

// The signing keys this build pins and the key ids it knows to be revoked. They come from the
// build's configuration alone (a release build's public-key files, or the test build's own key
// pair), never from a setting, an argument or the environment. A build given no key pins nothing:
// no copy it runs counts as a release, so it never updates itself.
namespace BuildKeys {

BundleTrust::Keys trust();

}  // namespace BuildKeys
}  // namespace orva
