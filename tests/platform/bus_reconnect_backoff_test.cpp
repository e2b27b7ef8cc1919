#include "platform/bus/bus_reconnect_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr Uptime kStart{1000s};

// The waits between tries while the bus stays away, from the loss on.
std::vector<Duration> waitsWhileAway(BusReconnectBackoff& backoff, Uptime lostAt, int tries) {
  std::vector<Duration> waits;
  Uptime now = lostAt;
  Uptime next = backoff.lost(now);
  for (int i = 0; i < tries; ++i) {
    waits.push_back(next - now);
    now = next;
    next = backoff.failed(now);
  }
  return waits;
}

TEST(BusReconnectBackoffTest, WaitsDoubleUpToTheLongest) {
  BusReconnectBackoff backoff(500ms, 4s);
  backoff.connected(kStart);
  EXPECT_EQ(waitsWhileAway(backoff, kStart + 1h, 6),
            (std::vector<Duration>{500ms, 1s, 2s, 4s, 4s, 4s}));
}

TEST(BusReconnectBackoffTest, OnlyAConnectionThatHeldStartsTheWaitsOver) {
  struct Case {
    const char* name;
    Duration held;  // from getting through to losing the bus again
    Duration firstWait;
  };
  for (const Case& c :
       {Case{"held as long as the longest wait", 4s, 500ms}, Case{"dropped soon after", 3s, 2s}}) {
    SCOPED_TRACE(c.name);
    BusReconnectBackoff backoff(500ms, 4s);
    // Away for one failed try: the next wait would be 2 s.
    const Uptime firstTry = backoff.lost(kStart);
    const Uptime back = backoff.failed(firstTry);
    backoff.connected(back);
    const Uptime lostAgain = back + c.held;
    EXPECT_EQ(backoff.lost(lostAgain) - lostAgain, c.firstWait);
  }
}

}  // namespace
}  // namespace orva
