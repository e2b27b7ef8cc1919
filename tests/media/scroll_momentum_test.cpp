#include "media/scroll_momentum.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "fake_input_events.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::IsEmpty;

struct CurveCase {
  double speed;
  double duration;  // seconds
  double distance;  // pixels along the fling
};

TEST(MomentumCurveTest, GlidesAsFarAndAsLongAsTheSpeedSays) {
  const CurveCase cases[] = {{2000, 0.9755, 501.5}, {100, 0.331, 10.2}, {20000, 2.057, 10006.3}};
  for (const CurveCase& c : cases) {
    auto curve = MomentumCurve::forVelocity(0, c.speed);
    ASSERT_TRUE(curve) << c.speed;
    EXPECT_NEAR(curve->duration, c.duration, 0.0005) << c.speed;
    const MomentumCurve::Vector whole = curve->displacement(0, curve->duration);
    EXPECT_NEAR(whole.y, c.distance, c.distance * 0.002) << c.speed;
    EXPECT_NEAR(curve->speed(curve->duration), 1, 1e-6) << c.speed;
  }
}

TEST(MomentumCurveTest, AFlingOfOnePixelASecondOrSlowerIsNoCurve) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (auto [vx, vy] :
       {std::pair{0.0, 0.0}, {0.6, 0.8}, {-1.0, 0.0}, {kInfinity, 0.0}, {0.0, kNaN}}) {
    EXPECT_FALSE(MomentumCurve::forVelocity(vx, vy)) << vx << "," << vy;
  }
  EXPECT_TRUE(MomentumCurve::forVelocity(1.01, 0));
}

TEST(MomentumCurveTest, FollowsTheFlingsDirectionAndClampsTimesToTheGlide) {
  auto curve = *MomentumCurve::forVelocity(-300, 400);
  const MomentumCurve::Vector all = curve.displacement(-1, 100);
  EXPECT_EQ(all, curve.displacement(0, curve.duration));
  EXPECT_NEAR(all.x / all.y, -0.75, 1e-12);
  EXPECT_EQ(curve.displacement(curve.duration, curve.duration + 5), (MomentumCurve::Vector{}));
  EXPECT_EQ(MomentumCurve{}.displacement(0, 1), (MomentumCurve::Vector{}));
}

// A glide on a session queue in virtual time, over recorded desktop input.
class ScrollMomentumTest : public testing::Test {
 protected:
  ScrollMomentumTest() { events->take(); }

  ~ScrollMomentumTest() override {
    queue->sync([&] { momentum.reset(); });
    clock->settle();
  }

  template <class F>
  void onQueue(F&& work) {
    queue->sync(std::forward<F>(work));
    clock->settle();
  }

  void wait(Duration time) {
    clock->advance(time);
    clock->settle();
  }

  // Lets the glide run out and gives the momentum scrolls it made.
  std::vector<x11::PixelScroll> glide() {
    wait(5s);
    return events->takeScrolls();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.session", SerialQueue::QoS::userInteractive, clock);
  std::shared_ptr<test::FakeInputEvents> events = std::make_shared<test::FakeInputEvents>();
  std::shared_ptr<InputInjector> injector = std::make_shared<InputInjector>(events, clock);
  std::shared_ptr<ScrollMomentum> momentum = ScrollMomentum::make(queue, injector);
};

TEST_F(ScrollMomentumTest, AFlingOfTwoThousandPixelsASecondGlidesAboutFiveHundred) {
  onQueue([&] { momentum->start(0, 2000); });
  wait(975ms);
  EXPECT_TRUE(queue->sync([&] { return momentum->isRunning(); }));
  wait(10ms);
  EXPECT_FALSE(queue->sync([&] { return momentum->isRunning(); })) << "done at about 0.976 s";

  const auto scrolls = events->takeScrolls();
  ASSERT_GE(scrolls.size(), 3u);
  int total = 0;
  for (std::size_t i = 0; i < scrolls.size(); ++i) {
    const int expectedPhase = i == 0 ? 1 : i + 1 == scrolls.size() ? 3 : 2;
    EXPECT_EQ(scrolls[i].momentumPhase, expectedPhase) << i;
    EXPECT_EQ(scrolls[i].scrollPhase, 0) << i;
    EXPECT_EQ(scrolls[i].dx, 0) << i;
    total += scrolls[i].dy;
  }
  EXPECT_EQ(total, 501);
  EXPECT_EQ(scrolls.back(), (x11::PixelScroll{0, 0, 0, 3}));
}

TEST_F(ScrollMomentumTest, StepsOneHundredAndTwentyTimesASecond) {
  onQueue([&] { momentum->start(20000, 0); });
  wait(ScrollMomentum::kStepInterval - 1ns);
  EXPECT_THAT(events->takeScrolls(), IsEmpty());
  wait(1ns);
  EXPECT_EQ(events->takeScrolls().size(), 1u);
  wait(ScrollMomentum::kStepInterval * 10);
  EXPECT_EQ(events->takeScrolls().size(), 10u);
}

TEST_F(ScrollMomentumTest, ASlowFlingScrollsItsTenPixelsAndEnds) {
  onQueue([&] { momentum->start(-100, 0); });
  const auto scrolls = glide();
  int total = 0;
  for (const auto& scroll : scrolls) total += scroll.dx;
  EXPECT_EQ(total, -10);
  EXPECT_EQ(scrolls.back().momentumPhase, 3);
}

TEST_F(ScrollMomentumTest, StopBeforeTheFirstStepPostsNothing) {
  onQueue([&] {
    momentum->start(0, 2000);
    momentum->stop();
    momentum->stop();
  });
  EXPECT_THAT(glide(), IsEmpty());
}

TEST_F(ScrollMomentumTest, StopAfterAStepEndsTheMomentumOnce) {
  onQueue([&] { momentum->start(0, 2000); });
  wait(50ms);
  events->takeScrolls();
  onQueue([&] {
    momentum->stop();
    momentum->stop();
  });
  EXPECT_THAT(glide(), testing::ElementsAre(x11::PixelScroll{0, 0, 0, 3}));
}

TEST_F(ScrollMomentumTest, ANewFlingEndsTheRunningOneAndBeginsAgain) {
  onQueue([&] { momentum->start(0, 2000); });
  wait(50ms);
  events->takeScrolls();
  onQueue([&] { momentum->start(0, -2000); });
  wait(10ms);
  const auto scrolls = events->takeScrolls();
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0], (x11::PixelScroll{0, 0, 0, 3}));
  EXPECT_EQ(scrolls[1].momentumPhase, 1);
  EXPECT_LT(scrolls[1].dy, 0);
}

TEST_F(ScrollMomentumTest, ATooSlowFlingStopsTheRunningOneAndStartsNothing) {
  onQueue([&] { momentum->start(0, 2000); });
  wait(50ms);
  events->takeScrolls();
  onQueue([&] { momentum->start(0, 0.5); });
  EXPECT_THAT(glide(), testing::ElementsAre(x11::PixelScroll{0, 0, 0, 3}));
  EXPECT_FALSE(queue->sync([&] { return momentum->isRunning(); }));
}

TEST_F(ScrollMomentumTest, DroppingTheMomentumMidGlideStopsItsSteps) {
  onQueue([&] { momentum->start(0, 2000); });
  wait(50ms);
  onQueue([&] { momentum.reset(); });
  events->takeScrolls();
  EXPECT_THAT(glide(), IsEmpty());
}

}  // namespace
}  // namespace orva
