#pragma once

#include "platform/dispatch/clock.h"

namespace orva::RepeatingSchedule {

// When a repeating timer is next due: one interval after its last due time, or the first slot
// of that schedule after `now` when the queue fell behind, so missed beats are skipped instead
// of caught up in a burst, and a late beat pushes no later one back.
inline Uptime nextDue(Uptime last, Duration interval, Uptime now) {
  Uptime next = last + interval;
  if (next < now) next += ((now - next) / interval + 1) * interval;
  return next;
}

}  // namespace orva::RepeatingSchedule
