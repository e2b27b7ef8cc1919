#include "platform/dispatch/reconnect_backoff.h"

#include <gmock/gmock.h>

#include <vector>

namespace orva {
namespace {

using namespace std::chrono_literals;

const Uptime kStart = Uptime{} + 1h;

// The waits between a loss at `lostAt` and each of `tries` tries, every one of which fails.
std::vector<Duration> waitsAfterLoss(ReconnectBackoff& backoff, Uptime lostAt, int tries) {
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

TEST(ReconnectBackoff, TriesSoonAfterALossThenEverLessOftenUpToHalfAMinute) {
  ReconnectBackoff backoff;
  backoff.connected(kStart);
  EXPECT_THAT(waitsAfterLoss(backoff, kStart + 1min, 9),
              testing::ElementsAre(500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s));
}

struct HoldCase {
  const char* name;
  Duration held;  // how long the connection the tries won back lasted
  Duration firstWait;
};

class ReconnectBackoffAfterReturn : public testing::TestWithParam<HoldCase> {};

// A server that keeps dropping the connection soon after taking it back goes on being asked
// less often; one that stayed for a while is a new loss.
TEST_P(ReconnectBackoffAfterReturn, StartsOverOnlyWhenTheServerStayed) {
  ReconnectBackoff backoff;
  backoff.connected(kStart);
  Uptime now = kStart + 1min;
  now = backoff.lost(now);    // fails after 0.5 s
  now = backoff.failed(now);  // fails after 1 s
  now = backoff.failed(now);  // gets through after 2 s
  backoff.connected(now);
  const Uptime lostAgain = now + GetParam().held;
  EXPECT_EQ(backoff.lost(lostAgain) - lostAgain, GetParam().firstWait);
}

INSTANTIATE_TEST_SUITE_P(Holds, ReconnectBackoffAfterReturn,
                         testing::Values(HoldCase{"DroppedAtOnce", 0s, 4s},
                                         HoldCase{"DroppedJustBeforeHalfAMinute", 29999ms, 4s},
                                         HoldCase{"StayedHalfAMinute", 30s, 500ms},
                                         HoldCase{"StayedAnHour", 1h, 500ms}),
                         [](const auto& test) { return std::string(test.param.name); });

// A bus watcher is given waits of its own; the rules are the same.
TEST(ReconnectBackoffWithOtherWaits, WaitsDoubleUpToTheLongest) {
  ReconnectBackoff backoff(500ms, 4s);
  backoff.connected(kStart);
  EXPECT_EQ(waitsAfterLoss(backoff, kStart + 1min, 6),
            (std::vector<Duration>{500ms, 1s, 2s, 4s, 4s, 4s}));
}

TEST(ReconnectBackoffWithOtherWaits, OnlyAConnectionThatHeldStartsTheWaitsOver) {
  struct Case {
    const char* name;
    Duration held;  // from getting through to losing the bus again
    Duration firstWait;
  };
  for (const Case& c :
       {Case{"held as long as the longest wait", 4s, 500ms}, Case{"dropped soon after", 3s, 2s}}) {
    SCOPED_TRACE(c.name);
    ReconnectBackoff backoff(500ms, 4s);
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
