#include "app/update_install_parts.h"

#include "install/update_client.h"
#include "platform/tree_copy.h"

namespace orva::UpdateInstallParts {

UpdateInstaller::InstallParts thisMachine(Settings* remember, Date now) {
  return {
      .trust = &UpdateClient::trust(),
      .swap = {},
      .copy = TreeCopy::copy,
      .startedMarker = UpdateClient::startedMarker(),
      .remember = remember,
      .now = now,
  };
}

}  // namespace orva::UpdateInstallParts
