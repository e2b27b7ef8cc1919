#pragma once

#include <chrono>
#include <functional>

#include "install/copy_quitting.h"

namespace orva::CopyQuittingParts {

// Real signals to real processes, waiting through `wait`: the main loop's turns once it runs, a
// sleep before it exists.
CopyQuitting::Parts thisMachine(std::function<void(std::chrono::milliseconds)> wait);

}  // namespace orva::CopyQuittingParts
