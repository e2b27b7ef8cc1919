// The punch test behind a real server: the logged-in phone's offer reaches the tester through
// the server's punch-offer handler, and the tester's answer goes back on that phone's session.
#include <gmock/gmock.h>

#include "host_server_session_fixture.h"
#include "nat/punch_tester.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using test::FakeConnection;
using test::pairedPhone;
using testing::Contains;

class PunchTesterSession : public test::ServerSessionTest {
 protected:
  void SetUp() override {
    startWithPhones({pairedPhone("aa", 1)});
    tester = PunchTester::make(PunchTester::Services{
        .mainQueue = mainQueue,
        .clock = clock,
        .stun = StunService{"stun.test", nullptr},
        // No door can be opened here: a started test ends before it could answer.
        .makeListener = [](const net::CertifiedKeyRef&) -> PunchListenerRef { return nullptr; },
        .makeIdentity = {},
    });
    remoteAccess->onPunchOffer = [this](const PunchOffer& offer, const Bytes& deviceKey,
                                        std::function<void(PunchAnswer)> reply) {
      tester->handle(offer, deviceKey, std::move(reply));
    };
  }

  std::shared_ptr<FakeConnection> loggedIn() {
    auto phone = connectLocally(kHome);
    say(phone, deviceHello("aa", 1));
    return phone;
  }

  std::optional<PunchAnswer> lastAnswerTo(const std::shared_ptr<FakeConnection>& phone) {
    std::optional<PunchAnswer> answer;
    for (const auto& message : sentTo(phone))
      if (const auto* punch = std::get_if<PunchAnswer>(&message)) answer = *punch;
    return answer;
  }

  test::LogCapture logs;
  std::shared_ptr<PunchTester> tester;
};

TEST_F(PunchTesterSession, AnOfferDeclinedAtOnceIsAnsweredOnTheSession) {
  const auto phone = loggedIn();
  say(phone, PunchOffer{21, {{"192.168.1.9", 40000}}, MappingKind::stable});
  EXPECT_EQ(lastAnswerTo(phone), (PunchAnswer{21, {}, MappingKind::unknown}));
}

// The run starts with the phone's own device key (its identity is made from it) and replies
// from the tester's queue; the tester is free again afterwards.
TEST_F(PunchTesterSession, AStartedTestRepliesOnTheSessionFromItsOwnQueue) {
  const auto phone = loggedIn();
  say(phone, PunchOffer{22, {{"198.51.100.20", 40000}}, MappingKind::changes});
  EXPECT_EQ(lastAnswerTo(phone), (PunchAnswer{22, {}, MappingKind::unknown}));
  const auto lines = logs.messages(LogCategory::punch);
  EXPECT_THAT(lines, Contains("punch test: offer from a phone (mapping changes)"));
  EXPECT_THAT(lines, Contains("punch test: could not prepare (no STUN answer or no door)"));
  EXPECT_FALSE(mainQueue->sync([&] { return tester->busy(); }));

  say(phone, PunchOffer{23, {{"198.51.100.20", 40000}}, MappingKind::changes});
  EXPECT_EQ(lastAnswerTo(phone), (PunchAnswer{23, {}, MappingKind::unknown}));
}

}  // namespace
}  // namespace orva
