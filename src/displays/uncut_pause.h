#pragma once

#include "platform/dispatch/queue.h"

namespace orva {

// A pause that nothing cuts short. Screen fit gives each reconfiguration its full settling time,
// even when the task that waits is being cancelled: between mirror steps, while putting the screen
// back and before looking at a made fit again. The task learns of its cancellation at its next
// check, after the pause.
namespace UncutPause {

// Posts `then` to `queue` once `seconds` of uptime have passed on the queue's clock. There is no
// handle to call it off; a queue that is gone by then gets nothing. Negative or NaN seconds do not
// wait, and absurdly long ones are held to a year.
void wait(double seconds, const QueueRef& queue, Work then);

}  // namespace UncutPause
}  // namespace orva
