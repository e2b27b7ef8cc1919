#include "displays/virtual_display.h"

#include "displays/display_watch.h"

#include <gmock/gmock.h>

#include <atomic>

#include "platform/dispatch/serial_queue.h"
#include "platform/notify/notification_bus.h"
#include "simulated_display_services.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using VirtualMode = DisplayServices::VirtualMode;

class VirtualDisplayTest : public testing::Test {
 protected:
  void TearDown() override { clock->settle(); }

  static VirtualDisplay::Settings settings(std::uint32_t width, std::uint32_t height,
                                           bool hiDPI = false) {
    return {"ORVA", width, height, 60, hiDPI, 349.13, 226.75, 1, 1};
  }
  std::optional<VirtualDisplay> make(const VirtualDisplay::Settings& wanted,
                                     std::function<void()> onTerminated = {}) {
    return VirtualDisplay::make(services, wanted, main, std::move(onTerminated));
  }
  bool listed(std::uint32_t id) {
    const auto layout = services->layout();
    return layout && layout->find(id) != nullptr;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef main = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  SerialQueueRef other = SerialQueue::make("qba.other", SerialQueue::QoS::utility, clock);
  std::shared_ptr<test::SimulatedDisplayServices> services =
      std::make_shared<test::SimulatedDisplayServices>(other);
};

struct ZeroCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};

class VirtualDisplayOfNoSize : public VirtualDisplayTest,
                               public testing::WithParamInterface<ZeroCase> {};

TEST_P(VirtualDisplayOfNoSize, IsNeverAskedFor) {
  EXPECT_FALSE(make(settings(GetParam().width, GetParam().height)).has_value());
  EXPECT_TRUE(services->createdDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Sides, VirtualDisplayOfNoSize,
                         testing::Values(ZeroCase{"NoWidth", 0, 1080},
                                         ZeroCase{"NoHeight", 2342, 0}, ZeroCase{"Neither", 0, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(VirtualDisplayTest, CarriesItsIdentityAndOurVendorToTheSystem) {
  auto display = make(settings(3024, 1964));
  ASSERT_TRUE(display.has_value());
  EXPECT_NE(display->displayID(), 0u);
  const auto made = services->createdDescriptors();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "ORVA");
  EXPECT_EQ(made[0].maxPixelsWide, 3024u);
  EXPECT_EQ(made[0].maxPixelsHigh, 1964u);
  EXPECT_DOUBLE_EQ(made[0].widthMillimeters, 349.13);
  EXPECT_DOUBLE_EQ(made[0].heightMillimeters, 226.75);
  EXPECT_EQ(made[0].productID, 1u);
  EXPECT_EQ(made[0].serial, 1u);
  EXPECT_EQ(made[0].vendorID, 0x5E29u);
  EXPECT_EQ(VirtualDisplay::vendorID(), 0x5E29u);
  EXPECT_TRUE(listed(display->displayID()));
}

TEST_F(VirtualDisplayTest, OffersTheFullSizeAloneOrThenHalfOfItRoundedDownAtOneRate) {
  EXPECT_THAT(VirtualDisplay::descriptorOf(settings(2561, 1441)).modes,
              ElementsAre(VirtualMode{2561, 1441, 60}));
  auto hiDPI = settings(2561, 1441, true);
  hiDPI.refreshRate = 120;
  const auto descriptor = VirtualDisplay::descriptorOf(hiDPI);
  EXPECT_TRUE(descriptor.hiDPI);
  EXPECT_THAT(descriptor.modes,
              ElementsAre(VirtualMode{2561, 1441, 120}, VirtualMode{1280, 720, 120}));

  ASSERT_TRUE(make(hiDPI).has_value());
  EXPECT_EQ(services->createdDescriptors().at(0).modes, descriptor.modes);
}

TEST_F(VirtualDisplayTest, IsNotAskedForWhereVirtualDisplaysAreUnavailable) {
  services->setSpareOutputs(0);
  EXPECT_FALSE(VirtualDisplay::isAvailable(*services));
  EXPECT_FALSE(make(settings(2342, 1080)).has_value());
  EXPECT_TRUE(services->createdDescriptors().empty());
  services->setSpareOutputs(1);
  EXPECT_TRUE(VirtualDisplay::isAvailable(*services)) << "asked afresh every time";
}

TEST_F(VirtualDisplayTest, IsNothingWhenTheSystemRefuses) {
  services->setFaults({.refuseCreate = true});
  EXPECT_FALSE(make(settings(2342, 1080)).has_value());
  EXPECT_EQ(services->createdDescriptors().size(), 1u);
  EXPECT_TRUE(services->virtualDisplays().empty());
}

TEST_F(VirtualDisplayTest, LivesAsLongAsItsObjectWhereverItIsMoved) {
  auto made = make(settings(2342, 1080));
  ASSERT_TRUE(made.has_value());
  const auto id = made->displayID();

  VirtualDisplay kept = std::move(*made);
  EXPECT_EQ(made->displayID(), 0u) << "the moved-from object holds no display";
  made.reset();
  EXPECT_TRUE(listed(id)) << "dropping the moved-from object removes nothing";
  EXPECT_EQ(kept.displayID(), id);

  { const VirtualDisplay dropped = std::move(kept); }
  EXPECT_FALSE(listed(id));
  EXPECT_TRUE(services->virtualDisplays().empty());
}

TEST_F(VirtualDisplayTest, HearsItsEndOnTheQueueItGave) {
  services->setFaults({.terminateAfter = 2s});
  std::atomic<int> ends = 0;
  std::atomic<bool> onMain = false;
  auto display = make(settings(2342, 1080), [&] {
    ++ends;
    onMain = main->isCurrent();
  });
  ASSERT_TRUE(display.has_value());
  clock->advance(1999ms);
  clock->settle();
  EXPECT_EQ(ends, 0);
  clock->advance(1ms);
  clock->settle();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(listed(display->displayID()));
}

TEST_F(VirtualDisplayTest, HearsNoEndOnceDropped) {
  std::atomic<int> ends = 0;
  auto display = make(settings(2342, 1080), [&] { ++ends; });
  ASSERT_TRUE(display.has_value());
  const auto id = display->displayID();
  // The system's end is on its way to the queue when the owner lets go.
  main->sync([&] {
    services->terminate(id);
    display.reset();
  });
  clock->settle();
  EXPECT_EQ(ends, 0);
}

// The display watch hears of a display that takes its time to show only once it shows: what the
// simulation's slow changes and event bursts are there for.
TEST_F(VirtualDisplayTest, IsAnnouncedBySomeoneWatchingOnceItShows) {
  const auto bus = NotificationBus::make(main);
  const auto watch = DisplayWatch::make(main, bus, services);
  std::vector<std::pair<std::vector<std::uint32_t>, Uptime>> added;
  auto observation = bus->observe(DisplayWatch::kChanged, [&](const Notification& notice) {
    added.emplace_back(std::any_cast<std::vector<std::uint32_t>>(notice.userInfo.at("added")),
                       clock->uptime());
  });
  main->sync([&] { watch->start(); });
  const Uptime start = clock->uptime();
  services->setFaults({.slow = 300ms});
  auto display = make(settings(2342, 1080));
  ASSERT_TRUE(display.has_value());
  services->burst({display->displayID()}, 3, 100ms);
  for (int step = 0; step < 20; ++step) {
    clock->advance(100ms);
    clock->settle();
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].first, std::vector<std::uint32_t>{display->displayID()});
  EXPECT_EQ(added[0].second, start + 800ms) << "half a second after the change showed";
  main->sync([&] { observation.cancel(); });
}

}  // namespace
}  // namespace orva
