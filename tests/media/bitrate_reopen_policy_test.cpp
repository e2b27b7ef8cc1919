#include "media/bitrate_reopen_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono_literals;

const Uptime kOpened{1000s};

struct ReopenCase {
  std::string name;
  Duration sinceOpened;
  std::int64_t running;
  std::int64_t wanted;
  bool reopen;
};

TEST(BitrateReopenPolicy, ReopensForAFifthOrMoreAtMostEveryTwoSeconds) {
  const std::vector<ReopenCase> cases = {
      {"a quarter down, just opened", 0s, 8'000'000, 6'000'000, false},
      {"a quarter down, half a second after", 500ms, 8'000'000, 6'000'000, false},
      {"a quarter down, just short of two seconds", 2s - 1us, 8'000'000, 6'000'000, false},
      {"a quarter down, two seconds after", 2s, 8'000'000, 6'000'000, true},
      {"a fifth down", 5s, 10'000'000, 8'000'000, true},
      {"a fifth up", 5s, 10'000'000, 12'000'000, true},
      {"a tenth up waits however long", 60s, 10'000'000, 11'000'000, false},
      {"just short of a fifth down waits", 60s, 10'000'000, 8'000'001, false},
      {"the running rate", 60s, 10'000'000, 10'000'000, false},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BitrateReopenPolicy policy(kOpened);
    EXPECT_EQ(policy.shouldReopen(c.running, c.wanted, kOpened + c.sinceOpened), c.reopen);
  }
}

// The flow control cuts every half second while the link is congested: of five cuts over
// three seconds, only the one at the first turn after two seconds reopens, and the next turn
// counts from that reopening.
TEST(BitrateReopenPolicy, ARunOfCutsReopensOncePerTurn) {
  BitrateReopenPolicy policy(kOpened);
  std::int64_t running = 8'000'000;
  std::int64_t wanted = running;
  std::vector<Duration> reopenedAt;
  for (Duration at = 500ms; at <= 4s; at += 500ms) {
    wanted = wanted * 3 / 4;
    if (policy.shouldReopen(running, wanted, kOpened + at)) {
      policy.opened(kOpened + at);
      running = wanted;
      reopenedAt.push_back(at);
    }
  }
  EXPECT_EQ(reopenedAt, (std::vector<Duration>{2s, 4s}));
  EXPECT_EQ(running, wanted) << "the rate wanted last is the one taken";
}

}  // namespace
}  // namespace orva
