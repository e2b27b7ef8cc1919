#pragma once

#include "install/update_watch.h"

namespace orva::UpdateWatchMachine {

// What the update watch reads of this machine and does to it: /proc, detached launches, the
// build's keys and ~/.config's settings, as this process sees them.
UpdateWatch::Machine thisMachine();

}  // namespace orva::UpdateWatchMachine
