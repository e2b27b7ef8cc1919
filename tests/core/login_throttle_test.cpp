/*
 * Checks the login throttle's sliding window by passing plain numbers as the time, so no clock is
 * needed. Failures are counted per key, and asking about one key also prunes the others.
 */
#include "core/login_throttle.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

TEST(LoginThrottle, BlocksAtTenFailuresWithinTheSlidingMinute) {
  LoginThrottle throttle;
  for (int failure = 0; failure < 9; ++failure) throttle.noteFailure("a", 100 + failure);
  EXPECT_FALSE(throttle.isBlocked("a", 108));
  throttle.noteFailure("a", 109);
  EXPECT_TRUE(throttle.isBlocked("a", 109));
  EXPECT_TRUE(throttle.isBlocked("a", 159.9));
  EXPECT_FALSE(throttle.isBlocked("a", 160)) << "the failure at 100 is a minute old";
  EXPECT_FALSE(throttle.isBlocked("b", 109));
}

TEST(LoginThrottle, PrunesEveryKeyAndDropsEmptyOnes) {
  LoginThrottle throttle;
  throttle.noteFailure("old", 0);
  throttle.noteFailure("recent", 50);
  // The query itself does the pruning: at 70 the failure at 0 is past the minute and its key goes,
  // while the one at 50 stays.
  throttle.isBlocked("other", 70);
  ASSERT_EQ(throttle.failures().size(), 1u);
  EXPECT_EQ(throttle.failures().begin()->first, "recent");
}

TEST(LoginThrottle, ASuccessClearsOnlyItsKey) {
  LoginThrottle throttle;
  for (int failure = 0; failure < 10; ++failure) {
    throttle.noteFailure("a", failure);
    throttle.noteFailure("b", failure);
  }
  throttle.clear("a");
  EXPECT_FALSE(throttle.isBlocked("a", 10));
  EXPECT_TRUE(throttle.isBlocked("b", 10));
}

}  // namespace
}  // namespace orva
