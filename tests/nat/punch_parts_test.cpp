#include <gtest/gtest.h>

#include <functional>

#include "nat/punch_door.h"
#include "nat/punch_tester.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

PunchListenerRef noPunchListener(const net::CertifiedKeyRef&) { return nullptr; }

// Every part the punch door and the punch tester use of the machine is given to them: a part left
// out stops them at their maker, named, rather than one of the machine's own being opened.
class PunchPartsTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("test.main", SerialQueue::QoS::userInitiated, clock);
};

TEST_F(PunchPartsTest, TheDoorRefusesAMissingPartByName) {
  struct Case {
    const char* part;
    std::function<void(PunchDoor::Services&)> leaveOut;
  };
  const Case cases[] = {
      {"a main queue", [](auto& services) { services.mainQueue = nullptr; }},
      {"a clock", [](auto& services) { services.clock = nullptr; }},
      {"a maker of punch listeners", [](auto& services) { services.makeListener = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    PunchDoor::Services services{.mainQueue = mainQueue,
                                 .clock = clock,
                                 .stun = StunService{"stun.example", nullptr},
                                 .makeListener = noPunchListener};
    c.leaveOut(services);
    EXPECT_DEATH(
        PunchDoor::make(PunchDoor::Opener::device("dev-1"), nullptr, {}, MappingKind::changes,
                        nullptr, clock->uptime(), std::move(services)),
        c.part);
  }
}

TEST_F(PunchPartsTest, TheTesterRefusesAMissingPartByName) {
  struct Case {
    const char* part;
    std::function<void(PunchTester::Services&)> leaveOut;
  };
  const Case cases[] = {
      {"a main queue", [](auto& services) { services.mainQueue = nullptr; }},
      {"a clock", [](auto& services) { services.clock = nullptr; }},
      {"a maker of punch listeners", [](auto& services) { services.makeListener = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    PunchTester::Services services{.mainQueue = mainQueue,
                                   .clock = clock,
                                   .stun = StunService{"stun.example", nullptr},
                                   .makeListener = noPunchListener,
                                   .makeIdentity = {}};
    c.leaveOut(services);
    EXPECT_DEATH(PunchTester::make(std::move(services)), c.part);
  }
}

}  // namespace
}  // namespace orva
