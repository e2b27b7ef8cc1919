#include "install/own_signing_level.h"

#include "install/bundle_trust.h"
#include "install/running_bundle.h"
#include "install/update_client.h"
#include "install/update_trust.h"

namespace orva {

bool OwnSigningLevel::isDeveloperID(const std::optional<std::filesystem::path>& bundle,
                                    const BundleTrust& trust) {
  return bundle && !trust.trustProblem(*bundle, UpdateTrust::developerID());
}

bool OwnSigningLevel::developerID() {
  static const bool level = isDeveloperID(RunningBundle::folder(), UpdateClient::trust());
  return level;
}

}  // namespace orva
