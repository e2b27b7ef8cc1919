#pragma once

#include <cstdint>
#include <optional>

#include "displays/display_arranger.h"
#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_making.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"
#include "values/screen_fit_size.h"

namespace orva {

// The virtual displays of a fit, one per monitor to fit, in the plan's order and spaced from each
// other; each is held in a slot of its own once the system made it, and the next waits until it
// came online. Works on the state it is handed, on the fitter's queue.
class ScreenFitVirtualMaker {
 public:
  enum class MadeVirtual { made, refused, neverOnline };

  ScreenFitVirtualMaker(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                        ScreenFitPutBack& putBack);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // Every virtual display the making asks for; how the making ended when it ended here, none
  // when it goes on with at least one of them.
  Async<std::optional<ScreenFitChangeEnd>> makeAll(ScreenFitState& state,
                                                   const ScreenFitMaking& making);
  // The virtual display for `monitor`, the `index`th of `count`, held in a new slot once made.
  Async<MadeVirtual> makeVirtual(ScreenFitState& state, std::uint32_t monitor, std::int64_t index,
                                 std::int64_t count, ScreenFit::Size size,
                                 DisplayArranger::Original original, std::uint32_t serial,
                                 std::int64_t fit);

 private:
  static const Logger kLog;

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
};

}  // namespace orva
