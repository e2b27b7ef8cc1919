// The pictures a screen source fills again: which rows each one lacks, and when one is used again.
#include "media/picture_pool.h"

#include <gmock/gmock.h>

#include <thread>

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Rows = PicturePool::Rows;

constexpr int kWidth = 64;
constexpr int kHeight = 1080;

TEST(PicturePool, ANewPictureLacksEveryRowAndAHeldOneIsNeverHandedOutAgain) {
  PicturePool pool(kWidth, kHeight, 2);
  auto first = pool.take();
  EXPECT_THAT(first.rows, ElementsAre(Rows{0, kHeight}));
  EXPECT_EQ(first.picture->width(), kWidth);
  EXPECT_EQ(first.picture->height(), kHeight);

  auto second = pool.take();
  EXPECT_NE(second.picture, first.picture) << "the first is still held";
  EXPECT_THAT(second.rows, ElementsAre(Rows{0, kHeight}));
  EXPECT_EQ(pool.kept(), 2u);

  // Both held and the pool full: a picture of its own each time, never kept.
  auto third = pool.take();
  EXPECT_NE(third.picture, first.picture);
  EXPECT_NE(third.picture, second.picture);
  EXPECT_THAT(third.rows, ElementsAre(Rows{0, kHeight}));
  EXPECT_EQ(pool.kept(), 2u);
}

TEST(PicturePool, APictureTakenAgainLacksOnlyTheRowsChangedSinceInWholePairs) {
  struct Case {
    const char* what;
    std::vector<Rows> changes;
    std::vector<Rows> lacking;
  };
  for (const auto& c : {
           Case{"nothing changed", {}, {}},
           Case{"an even band", {{100, 140}}, {{100, 140}}},
           Case{"odd bounds widen to pairs", {{101, 102}}, {{100, 102}}},
           Case{"one row at the bottom", {{1079, 1080}}, {{1078, 1080}}},
           Case{"bands apart stay apart", {{0, 2}, {500, 510}}, {{0, 2}, {500, 510}}},
           Case{"overlapping bands join", {{10, 30}, {20, 50}}, {{10, 50}}},
           Case{"past the edges is cut", {{-40, 3}, {1070, 5000}}, {{0, 4}, {1070, 1080}}},
           Case{"empty or backwards", {{30, 30}, {50, 40}}, {}},
       }) {
    SCOPED_TRACE(c.what);
    PicturePool pool(kWidth, kHeight, 2);
    pool.take();  // filled whole and let go at once
    for (const auto& change : c.changes) pool.changed(change.first, change.end);
    EXPECT_EQ(pool.take().rows, c.lacking);
  }
}

// A picture held while the screen changed twice lacks both changes when it comes back; the one
// filled in between lacks only the later one.
TEST(PicturePool, EachPictureCollectsWhatChangedWhileItWasAway) {
  PicturePool pool(kWidth, kHeight, 3);
  auto first = pool.take();
  pool.changed(10, 20);
  auto second = pool.take();
  EXPECT_THAT(second.rows, ElementsAre(Rows{0, kHeight})) << "a new picture";
  pool.changed(600, 610);

  first = {};
  auto again = pool.take();
  EXPECT_THAT(again.rows, ElementsAre(Rows{10, 20}, Rows{600, 610}));

  second = {};
  const auto third = pool.take();
  EXPECT_THAT(third.rows, ElementsAre(Rows{600, 610}));
  EXPECT_THAT(pool.take().rows, ElementsAre(Rows{0, kHeight})) << "both others are held";
}

TEST(PicturePool, APictureLetGoOnAnotherThreadIsUsedAgain) {
  PicturePool pool(kWidth, kHeight, 1);
  auto taken = pool.take();
  std::thread([held = std::move(taken.picture)]() mutable { held.reset(); }).join();
  const auto again = pool.take();
  EXPECT_THAT(again.rows, IsEmpty());
  EXPECT_EQ(pool.kept(), 1u);
}

}  // namespace
}  // namespace orva
