#include "displays/screen_fit_policy.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using Key = ScreenFitPolicy::Key;

TEST(ScreenFitPolicyKey, KeepsTargetsInAscendingDisplayOrderStably) {
  const Key key({{3, {30, 30}}, {1, {10, 10}}, {3, {31, 31}}, {2, {20, 20}}});

  const std::vector<Key::Target> expected{
      {1, {10, 10}}, {2, {20, 20}}, {3, {30, 30}}, {3, {31, 31}}};
  EXPECT_EQ(key.targets, expected);
  EXPECT_EQ(key, Key({{2, {20, 20}}, {3, {30, 30}}, {1, {10, 10}}, {3, {31, 31}}}));
  EXPECT_NE(key, Key({{2, {20, 20}}, {3, {31, 31}}, {1, {10, 10}}, {3, {30, 30}}}));
}

TEST(ScreenFitPolicyKey, SizeForADisplayFallsBackToTheFirstTarget) {
  const Key key({{7, {2342, 1080}}, {4, {2128, 982}}});

  EXPECT_EQ(key.size(7), (ScreenFit::Size{2342, 1080}));
  EXPECT_EQ(key.size(4), (ScreenFit::Size{2128, 982}));
  EXPECT_EQ(key.size(9), (ScreenFit::Size{2128, 982})) << "not a target";
  EXPECT_EQ(key.size(std::nullopt), (ScreenFit::Size{2128, 982}));
  EXPECT_EQ(Key{}.size(4), (ScreenFit::Size{0, 0}));
  EXPECT_EQ(Key{}.size(std::nullopt), (ScreenFit::Size{0, 0}));
}

}  // namespace
}  // namespace orva
