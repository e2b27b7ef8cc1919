/*
 * Checks a sliding budget of three refits in sixty seconds. decide drops the asks that have aged
 * out, grants and records a new one while fewer than three remain, and otherwise refuses: leave
 * the first time, leaveQuietly after that. A gone monitor turns the refusal into putBack, which
 * changes no state.
 */
#include "displays/refit_budget.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using namespace std::chrono_literals;
using Verdict = RefitBudget::Verdict;

const Uptime kStart{1000s};

TEST(RefitBudget, ThreeRefitsPerMinuteThenTheFitIsLeftAsItIs) {
  RefitBudget budget;
  // Offsets from kStart, asked in this order on one budget, since each verdict depends on the asks
  // before it.
  const std::pair<Duration, Verdict> asks[] = {
      {0s, Verdict::refit},         {10s, Verdict::refit},
      {20s, Verdict::refit},        {30s, Verdict::leave},
      {40s, Verdict::leaveQuietly}, {61s, Verdict::refit},  // the ask at 0 s has aged out
      {62s, Verdict::leaveQuietly},  // a later exhausted window: it was said already
  };
  for (const auto& [at, verdict] : asks) {
    SCOPED_TRACE(at.count());
    EXPECT_EQ(budget.decide(kStart + at, false), verdict);
  }
  EXPECT_TRUE(budget.spent);
  // At 61 s the asks at 10 s and 20 s still count, so the new one fills the budget again.
  EXPECT_EQ(budget.asks, (std::vector<Uptime>{kStart + 10s, kStart + 20s, kStart + 61s}))
      << "refused asks are not counted";
}

TEST(RefitBudget, AnAskExactlySixtySecondsOldIsDropped) {
  RefitBudget budget;
  budget.decide(kStart, false);
  budget.decide(kStart + 1s, false);
  budget.decide(kStart + 2s, false);
  EXPECT_EQ(budget.decide(kStart + 60s - 1ns, false), Verdict::leave);
  // The first ask drops out here, leaving two.
  EXPECT_EQ(budget.decide(kStart + 60s, false), Verdict::refit);
}

TEST(RefitBudget, AGoneFittedMonitorPutsBackWithoutSpendingTheBudget) {
  RefitBudget budget;
  EXPECT_EQ(budget.decide(kStart, true), Verdict::refit) << "within budget, gone or not";
  budget.decide(kStart + 1s, false);
  budget.decide(kStart + 2s, false);
  // A copy, to show that putBack records nothing.
  const auto asks = budget.asks;

  EXPECT_EQ(budget.decide(kStart + 3s, true), Verdict::putBack);
  EXPECT_FALSE(budget.spent);
  EXPECT_EQ(budget.asks, asks);
  EXPECT_EQ(budget.decide(kStart + 4s, false), Verdict::leave) << "still the first time it is said";
}

}  // namespace
}  // namespace orva
