#include "displays/uncut_pause.h"

#include <chrono>

namespace orva {

namespace {

using namespace std::chrono_literals;

// Far beyond any pause screen fit takes, and well inside what a nanosecond count holds, so a wild
// argument can neither overflow the conversion nor the clock's deadline.
constexpr double kLongestSeconds = 365.0 * 24 * 60 * 60;

Duration delayOf(double seconds) {
  if (!(seconds > 0)) return Duration::zero();
  const double held = seconds < kLongestSeconds ? seconds : kLongestSeconds;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(held));
}

}  // namespace

void UncutPause::wait(double seconds, const QueueRef& queue, Work then) {
  // The work item is dropped, not kept: with no one holding it, nobody can cancel it.
  queue->asyncAfter(delayOf(seconds), std::move(then), ClockKind::uptime);
}

}  // namespace orva
