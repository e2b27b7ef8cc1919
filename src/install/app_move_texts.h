#pragma once

#include <string>

#include "install/app_move_plan.h"
#include "install/app_placement.h"
#include "platform/text/texts.h"

namespace orva {

// The texts of the move offer's alert and of the alert after a failed move, looked up in `texts`
// with the Korean text as key and fallback.
class AppMoveTexts {
 public:
  static std::string title(const AppMovePlan& plan, const Texts& texts);
  // The first button, which agrees.
  static std::string confirm(const AppMovePlan& plan, const Texts& texts);
  // What the plan does, for a copy at `placement`; `discardsOriginal` when the copy that runs now
  // is put in the Trash afterwards.
  static std::string detail(const AppPlacement& placement, const AppMovePlan& plan,
                            bool discardsOriginal, const Texts& texts);
  // The second button.
  static std::string later(const Texts& texts);
  static std::string failedTitle(const Texts& texts);
  static std::string failedDetail(const Texts& texts);
};

}  // namespace orva
