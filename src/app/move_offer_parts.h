#pragma once

#include <chrono>
#include <functional>

#include "install/app_move_offering.h"

namespace orva::MoveOfferParts {

// What the offer to move into place uses of this machine: this process's copy and its build and
// signing, this user's folders, the desktop's menu entry and login item, and `turnLoop` to keep
// the main loop turning while the copies at the new place quit.
AppMoveOffering::Parts thisMachine(std::function<void(std::chrono::milliseconds)> turnLoop,
                                   std::function<void()> terminate);

}  // namespace orva::MoveOfferParts
