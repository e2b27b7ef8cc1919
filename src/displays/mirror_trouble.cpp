#include "displays/mirror_trouble.h"

#include <algorithm>

namespace orva {

namespace {

using namespace std::chrono_literals;

// How long new fits wait after a failure: longer when it had fewer than two virtual displays.
constexpr Duration kSingleHold = 30s;
constexpr Duration kSeveralHold = 5s;
constexpr Duration kNeverOnlineHold = 30s;

}  // namespace

void MirrorTrouble::wentWrong(Uptime now, std::int64_t virtualDisplays) {
  if (virtualDisplays < 2) {
    wrongSingles += 1;
    coolUntil = std::max(coolUntil, now + kSingleHold);
  } else {
    coolUntil = std::max(coolUntil, now + kSeveralHold);
  }
}

void MirrorTrouble::neverCameOnline(Uptime now) {
  coolUntil = std::max(coolUntil, now + kNeverOnlineHold);
}

}  // namespace orva
