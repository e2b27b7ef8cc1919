#include "platform/notify/notification_bus.h"

#include <gmock/gmock.h>

#include <thread>

#include "platform/dispatch/serial_queue.h"

namespace orva {
namespace {

using testing::ElementsAre;

class NotificationBusTest : public testing::Test {
 protected:
  SerialQueueRef main = SerialQueue::make("qba.main");
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(main);
};

TEST_F(NotificationBusTest, DeliversOnTheMainQueueWithObjectAndUserInfo) {
  bool onMain = false;
  std::string object;
  std::vector<std::uint32_t> added;
  auto observation = bus->observe("ORVADisplaysChanged", [&](const Notification& notification) {
    onMain = main->isCurrent();
    object = std::any_cast<std::string>(notification.object);
    added = std::any_cast<std::vector<std::uint32_t>>(notification.userInfo.at("added"));
  });
  std::thread poster([&] {
    bus->post({"ORVADisplaysChanged",
               std::string("session-1"),
               {{"added", std::vector<std::uint32_t>{2, 7}}}});
  });
  poster.join();
  main->sync([] {});
  EXPECT_TRUE(onMain);
  EXPECT_EQ(object, "session-1");
  EXPECT_THAT(added, ElementsAre(2u, 7u));
}

TEST_F(NotificationBusTest, OnlyObserversOfTheNameAreCalledInPostingOrder) {
  std::vector<std::string> seen;  // main queue only
  auto fit = bus->observe("ORVAScreenFitChanged", [&](const Notification& n) {
    seen.push_back("fit:" + std::any_cast<std::string>(n.userInfo.at("step")));
  });
  auto ended =
      bus->observe("ORVAScreenFitEnded", [&](const Notification&) { seen.push_back("ended"); });
  bus->post({"ORVAScreenFitChanged", {}, {{"step", std::string("1")}}});
  bus->post({"ORVAScreenFitEnded", {}, {}});
  bus->post({"ORVAScreenFitChanged", {}, {{"step", std::string("2")}}});
  bus->post({"ORVASomethingElse", {}, {}});
  EXPECT_THAT(main->sync([&] { return seen; }), ElementsAre("fit:1", "ended", "fit:2"));
}

TEST_F(NotificationBusTest, AnObservationEndedBeforeDeliveryIsNotCalled) {
  int calls = 0;
  auto first = bus->observe("ORVADisplaysChanged", [&](const Notification&) { ++calls; });
  NotificationBus::Observation second;
  // Delivered to the first observer, which ends the second one before its turn.
  auto ender = bus->observe("ORVADisplaysChanged", [&](const Notification&) { second.cancel(); });
  second = bus->observe("ORVADisplaysChanged", [&](const Notification&) { calls += 100; });
  bus->post({"ORVADisplaysChanged", {}, {}});
  main->sync([] {});
  EXPECT_EQ(calls, 1);

  first.cancel();
  bus->post({"ORVADisplaysChanged", {}, {}});
  main->sync([] {});
  EXPECT_EQ(calls, 1);
}

TEST_F(NotificationBusTest, AnObservationMayOutliveTheBus) {
  auto observation = bus->observe("ORVADisplaysChanged", [](const Notification&) {});
  bus.reset();
  observation.cancel();  // must not touch the bus that is gone
  SUCCEED();
}

}  // namespace
}  // namespace orva
