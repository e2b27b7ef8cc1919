#pragma once

#include "install/app_mover.h"

namespace orva::RelocateParts {

// What a move into an applications folder uses of this machine: this build's keys, the tree copy
// that keeps links and modes, and the user's Trash for the copies it replaces.
AppMover::RelocateParts thisMachine();

}  // namespace orva::RelocateParts
