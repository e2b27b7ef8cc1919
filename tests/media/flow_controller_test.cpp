#include "media/flow_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orva {
namespace {

using testing::ElementsAre;
using testing::Key;

// Uptime well past the first seconds, so "3 s since the last decrease" (0 after a reset) holds.
constexpr std::uint64_t kStart = 1'000'000'000;
constexpr std::uint64_t kSecond = 1'000'000;

std::uint64_t ms(double milliseconds) {
  return static_cast<std::uint64_t>(std::llround(milliseconds * 1000));
}

// A stream of 5 Mbit/s at most, 30 fps, driven in virtual time.
struct FlowHarness {
  FlowHarness() { flow.reset(5'000'000, 30, now); }

  // Sends frame `id` now and has the phone acknowledge it `roundTripMs` later.
  std::optional<double> roundTrip(std::uint32_t id, double roundTripMs) {
    flow.addInFlight(id, now);
    now += ms(roundTripMs);
    return flow.ack(id, now);
  }

  // Two round trips that leave the baseline at `baselineMs` and the smoothed latency at
  // `smoothedMs` (which must not be below the baseline), to within the clock's microsecond.
  void measure(double baselineMs, double smoothedMs) {
    roundTrip(nextID++, baselineMs);
    roundTrip(nextID++, (smoothedMs - 0.85 * baselineMs) / 0.15);
    ASSERT_DOUBLE_EQ(flow.baselineMs(), baselineMs);
    ASSERT_NEAR(flow.smoothedLatencyMs(), smoothedMs, 0.001);
  }

  void drops(int count) {
    for (int i = 0; i < count; ++i) flow.noteDrop();
  }

  std::uint64_t now = kStart;
  FlowController flow;
  std::uint32_t nextID = 1;
};

class FlowControllerTest : public testing::Test, public FlowHarness {};

TEST(FlowControllerNew, StartsWithItsDocumentedValues) {
  const FlowController flow;
  EXPECT_EQ(flow.targetBitrate(), 10'000'000);
  EXPECT_EQ(flow.maxBitrate(), 25'000'000);
  EXPECT_EQ(flow.minBitrate(), 1'500'000);
  EXPECT_EQ(flow.fps(), 60);
  EXPECT_EQ(flow.smoothedLatencyMs(), 0);
  EXPECT_EQ(flow.baselineMs(), FlowController::kUnknownBaseline);
  EXPECT_EQ(flow.dropsSinceAdjust(), 0);
  EXPECT_TRUE(flow.inFlight().empty());
}

struct ResetCase {
  std::int64_t maxBitrate;
  int fps;
  std::int64_t minBitrate;
  std::int64_t targetBitrate;
  int keptFps;
};

TEST(FlowControllerReset, DerivesFloorTargetAndFrameRateFromTheMaximum) {
  const std::vector<ResetCase> cases = {
      {5'000'000, 30, 1'000'000, 3'500'000, 30},
      // 0.7 × 45,000,000 is just below 31,500,000 in double precision.
      {45'000'000, 60, 5'625'000, 31'499'999, 60},
      {12'000'000, 0, 1'500'000, 8'400'000, 1},
      {12'000'000, 1, 1'500'000, 8'400'000, 1},
      {12'000'000, 2, 1'500'000, 8'400'000, 2},
      {7'999'999, 120, 1'000'000, 5'599'999, 120},
      {8'000'000, 60, 1'000'000, 5'600'000, 60},
      {25'000'000, -5, 3'125'000, 17'500'000, 1},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxBitrate) + " at " + std::to_string(c.fps) + " fps");
    FlowController flow;
    flow.reset(c.maxBitrate, c.fps, kStart);
    EXPECT_EQ(flow.maxBitrate(), c.maxBitrate);
    EXPECT_EQ(flow.minBitrate(), c.minBitrate);
    EXPECT_EQ(flow.targetBitrate(), c.targetBitrate);
    EXPECT_EQ(flow.fps(), c.keptFps);
  }
}

TEST_F(FlowControllerTest, ResetForgetsTheLastStream) {
  flow.addInFlight(40, now);
  measure(20, 100);
  drops(2);
  flow.adjust(now);  // a decrease
  flow.addInFlight(41, now);

  flow.reset(12'000'000, 60, now);
  EXPECT_TRUE(flow.inFlight().empty());
  EXPECT_EQ(flow.smoothedLatencyMs(), 0);
  EXPECT_EQ(flow.baselineMs(), FlowController::kUnknownBaseline);
  EXPECT_EQ(flow.dropsSinceAdjust(), 0);
  EXPECT_EQ(flow.ack(41, now + kSecond), std::nullopt) << "a frame of the earlier stream";
  // The hold after the decrease is gone with it: the next calm call raises the target.
  EXPECT_EQ(flow.adjust(now), 9'240'000);
}

TEST_F(FlowControllerTest, AckTakesOlderFramesWithItAndIgnoresTheUnknown) {
  for (const std::uint32_t id : {7u, 8u, 10u, 11u}) flow.addInFlight(id, now);
  now += ms(25);
  EXPECT_EQ(flow.ack(10, now), 25.0);
  EXPECT_THAT(flow.inFlight(), ElementsAre(Key(11u)));
  const double latency = flow.smoothedLatencyMs();

  EXPECT_EQ(flow.ack(9, now), std::nullopt);
  EXPECT_EQ(flow.ack(10, now), std::nullopt) << "acknowledged twice";
  EXPECT_THAT(flow.inFlight(), ElementsAre(Key(11u)));
  EXPECT_EQ(flow.smoothedLatencyMs(), latency) << "an unknown ack changes nothing";
}

TEST_F(FlowControllerTest, AckComparesIdsAsUnsignedSoWrappedIdsStay) {
  flow.addInFlight(4'294'967'295u, now);
  flow.addInFlight(0, now);
  EXPECT_TRUE(flow.ack(0, now + ms(10)).has_value());
  EXPECT_THAT(flow.inFlight(), ElementsAre(Key(4'294'967'295u)));
}

TEST_F(FlowControllerTest, CancelForgetsOnlyThatFrame) {
  flow.addInFlight(1, now);
  flow.addInFlight(2, now);
  flow.cancel(1);
  flow.cancel(99);
  EXPECT_THAT(flow.inFlight(), ElementsAre(Key(2u)));
  EXPECT_EQ(flow.ack(1, now), std::nullopt);
}

TEST_F(FlowControllerTest, FirstSampleSetsLatencyAndBaselineThenLatencyIsSmoothed) {
  EXPECT_EQ(roundTrip(1, 40), 40.0);
  EXPECT_EQ(flow.smoothedLatencyMs(), 40);
  EXPECT_EQ(flow.baselineMs(), 40);

  roundTrip(2, 140);
  EXPECT_DOUBLE_EQ(flow.smoothedLatencyMs(), 0.85 * 40 + 0.15 * 140);
  EXPECT_EQ(flow.baselineMs(), 40) << "a higher sample does not move the baseline";

  roundTrip(3, 10);
  EXPECT_EQ(flow.baselineMs(), 10) << "a new low is taken at once";
}

TEST_F(FlowControllerTest, BaselineRisesByAtMostAFifthPerTenSeconds) {
  roundTrip(1, 20);  // the baseline's clock started at the reset, 20 ms ago
  now = kStart + 10 * kSecond - ms(100);
  roundTrip(2, 100);  // exactly 10 s after the reset: not yet
  EXPECT_EQ(flow.baselineMs(), 20);

  roundTrip(3, 100);  // past 10 s: may rise to 24, the smoothed latency being higher
  EXPECT_DOUBLE_EQ(flow.baselineMs(), 24);
  roundTrip(4, 100);  // the next 10 s have only begun
  EXPECT_DOUBLE_EQ(flow.baselineMs(), 24);

  now += 11 * kSecond;
  roundTrip(5, 100);
  EXPECT_DOUBLE_EQ(flow.baselineMs(), 24 * 1.2);
}

TEST_F(FlowControllerTest, BaselineRisesNoHigherThanTheSmoothedLatency) {
  roundTrip(1, 20);
  now += 11 * kSecond;
  roundTrip(2, 22);  // smoothed 20.3, below 1.2 × 20
  EXPECT_DOUBLE_EQ(flow.baselineMs(), 0.85 * 20 + 0.15 * 22);
}

struct AdjustCase {
  std::string name;
  std::optional<double> baselineMs;  // nothing: no acknowledgement yet
  double smoothedMs;
  int drops;
  std::optional<std::int64_t> result;
};

TEST(FlowControllerAdjust, DecidesByExcessLatencyAndGateDrops) {
  const std::vector<AdjustCase> cases = {
      {"calm, nothing measured", std::nullopt, 0, 0, 3'850'000},
      {"calm at the baseline", 20, 20, 0, 3'850'000},
      {"excess just under 30 ms on 20 ms", 20, 49.99, 0, 3'850'000},
      {"excess just over 30 ms on 20 ms", 20, 50.01, 0, 2'625'000},
      {"excess just under 60 ms on 40 ms", 40, 99.99, 0, 3'850'000},
      {"excess just over 60 ms on 40 ms", 40, 100.01, 0, 2'625'000},
      {"30 ms is the floor for a small baseline", 5, 35.01, 0, 2'625'000},
      {"three drops, no excess", 20, 20, 3, 2'625'000},
      {"three drops before anything is measured", std::nullopt, 0, 3, 2'625'000},
      {"two drops are not enough", 20, 20, 2, 3'850'000},
  };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowHarness run;
    if (c.baselineMs) run.measure(*c.baselineMs, c.smoothedMs);
    run.drops(c.drops);
    EXPECT_EQ(run.flow.adjust(run.now), c.result);
    EXPECT_EQ(run.flow.dropsSinceAdjust(), 0);
  }
}

TEST_F(FlowControllerTest, CalmConditionsRaiseByATenthPerCallUpToTheMaximum) {
  std::vector<std::optional<std::int64_t>> results;
  for (int call = 0; call < 6; ++call) {
    results.push_back(flow.adjust(now));
    now += kSecond / 2;
  }
  EXPECT_THAT(results,
              ElementsAre(3'850'000, 4'235'000, 4'658'500, 5'000'000, std::nullopt, std::nullopt));
}

TEST_F(FlowControllerTest, DecreasesCutAQuarterDownToTheFloor) {
  std::vector<std::optional<std::int64_t>> results;
  for (int call = 0; call < 7; ++call) {
    drops(3);
    results.push_back(flow.adjust(now));
    now += kSecond / 2;
  }
  EXPECT_THAT(results, ElementsAre(2'625'000, 1'968'750, 1'476'562, 1'107'421, 1'000'000,
                                   std::nullopt, std::nullopt));
}

TEST_F(FlowControllerTest, AnIncreaseWaitsMoreThanThreeSecondsAfterADecrease) {
  drops(3);
  ASSERT_EQ(flow.adjust(now), 2'625'000);
  const std::uint64_t decreasedAt = now;
  EXPECT_EQ(flow.adjust(decreasedAt + 3 * kSecond), std::nullopt);
  EXPECT_EQ(flow.adjust(decreasedAt + 3 * kSecond + 1), 2'887'500);
}

TEST_F(FlowControllerTest, ADecreaseAtTheFloorStillHoldsIncreasesBack) {
  flow.reset(5'000'000, 30, now);
  for (int call = 0; call < 5; ++call) {
    drops(3);
    flow.adjust(now);
  }
  ASSERT_EQ(flow.targetBitrate(), flow.minBitrate());

  now += 10 * kSecond;
  drops(3);
  EXPECT_EQ(flow.adjust(now), std::nullopt) << "already at the floor";
  EXPECT_EQ(flow.adjust(now + 2 * kSecond), std::nullopt) << "held back by the attempt";
  EXPECT_EQ(flow.adjust(now + 3 * kSecond + 1), 1'100'000);
}

}  // namespace
}  // namespace orva
