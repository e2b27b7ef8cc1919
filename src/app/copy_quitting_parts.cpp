#include "app/copy_quitting_parts.h"

#include <utility>

#include "platform/process/process_look.h"

namespace orva::CopyQuittingParts {

CopyQuitting::Parts thisMachine(std::function<void(std::chrono::milliseconds)> wait) {
  return {
      .signal = sendStopSignal,
      .isAlive = ProcessLook::isAlive,
      .now = [] { return std::chrono::steady_clock::now(); },
      .wait = std::move(wait),
  };
}

}  // namespace orva::CopyQuittingParts
