#pragma once

#include <cstdint>

#include "platform/dispatch/clock.h"

namespace orva {

// A mirror, a mode change or a virtual display that has just gone wrong holds new fits back for a
// while, and failures of single-display fits are counted, from which the fitter decides to switch
// screen fit off until the program restarts. Times are uptime, so a wall clock set back by the
// user or the network cannot stretch the hold.
struct MirrorTrouble {
  // `virtualDisplays`: how many virtual displays the fit had when it went wrong.
  void wentWrong(Uptime now, std::int64_t virtualDisplays);
  // A virtual display made at `now` never came online: no new one for 30 s. Not counted, since
  // nothing was mirrored.
  void neverCameOnline(Uptime now);
  // Two single-display fits have gone wrong: screen fit stays off until the program restarts.
  bool switchesOff() const { return wrongSingles >= 2; }

  // Fits and new virtual displays wait until then. It only ever moves later; the fitter also
  // pushes it itself. The start of uptime is before anything can go wrong, and unlike the
  // clock's minimum it leaves room for the fitter to take differences.
  Uptime coolUntil{};
  std::int64_t wrongSingles = 0;  // failures with fewer than two virtual displays; never lowered

  friend bool operator==(const MirrorTrouble&, const MirrorTrouble&) = default;
};

}  // namespace orva
