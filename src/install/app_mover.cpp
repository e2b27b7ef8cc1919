#include "install/app_mover.h"

#include "install/bundle_trust.h"
#include "install/update_client.h"
#include "install/update_trust.h"

namespace orva {

std::string_view appMoveSealName(AppMoveSeal seal) {
  switch (seal) {
    case AppMoveSeal::sameKind: return "sameKind";
    case AppMoveSeal::otherKind: return "otherKind";
    case AppMoveSeal::broken: return "broken";
  }
  return "broken";
}

AppMoveSeal AppMover::seal(const std::filesystem::path& copy, bool developerID) {
  return seal(copy, developerID, UpdateClient::trust());
}

AppMoveSeal AppMover::seal(const std::filesystem::path& copy, bool developerID,
                           const BundleTrust& trust) {
  // A release is asked about first; only a copy that is none is asked whether it is whole.
  if (!trust.trustProblem(copy, UpdateTrust::developerID())) {
    return developerID ? AppMoveSeal::sameKind : AppMoveSeal::otherKind;
  }
  if (!trust.trustProblem(copy, UpdateTrust::identifierOnly())) {
    return developerID ? AppMoveSeal::otherKind : AppMoveSeal::sameKind;
  }
  return AppMoveSeal::broken;
}

}  // namespace orva
