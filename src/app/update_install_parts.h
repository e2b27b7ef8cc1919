#pragma once

#include "install/update_installer.h"
#include "platform/dispatch/clock.h"

namespace orva {
class Settings;
}

namespace orva::UpdateInstallParts {

// What an install uses of this machine: the build's keys, the tree copy that keeps links and
// modes, and the started marker in the state folder. An install remembered in `remember` is
// recorded as made at `now`.
UpdateInstaller::InstallParts thisMachine(Settings* remember, Date now);

}  // namespace orva::UpdateInstallParts
