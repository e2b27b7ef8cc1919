#pragma once

#include "install/app_renamer.h"

namespace orva::RenameParts {

// What the name tidying at start uses of this machine: this process's copy, this user's session
// (login item, menu entry, Trash, instance records) and, since it runs before the main loop
// exists, a wait for quitting copies that sleeps.
AppRenamer::Parts thisMachine();

}  // namespace orva::RenameParts
