/*
 * Turns one look's result into the next move: a failed look 39 pauses and looks again, a failed
 * look 40 gives up.
 */
#include "displays/screen_fit_settling.h"

namespace orva {

ScreenFitSettling::Next ScreenFitSettling::afterLook(int look, bool ok) {
  if (ok) return Next::settled;
  return look < kLooks ? Next::pauseThenLook : Next::pauseThenGiveUp;
}

}  // namespace orva
