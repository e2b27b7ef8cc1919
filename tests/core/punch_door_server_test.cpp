// The punch door handing its phone to a real server: the session runs on the door's queue, and
// the server's end report reaches the door.
#include <gmock/gmock.h>

#include "host_server_session_fixture.h"
#include "nat/fake_punch_listener.h"
#include "nat/punch_door.h"
#include "nat/punch_policy.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FakeConnection;
using test::pairedPhone;
using testing::Contains;
using testing::ElementsAre;

const RemoteEndpoint kDoorMapped{"203.0.113.30", 61000};

class PunchDoorServer : public test::ServerSessionTest {
 protected:
  void SetUp() override {
    startWithPhones({pairedPhone("aa", 1)});
    resolver->add("stun.test", "192.0.2.53");
    listener->answerStunOn(StunService::kPort, {kDoorMapped.address, kDoorMapped.port});
    listener->answerStunOn(StunService::kAlternatePort, {kDoorMapped.address, kDoorMapped.port});
  }

  void TearDown() override {
    door.reset();
    ServerSessionTest::TearDown();
  }

  // A door for the paired phone "aa", answered; the phone's connection comes in, ready.
  std::shared_ptr<FakeConnection> phoneThroughDoor() {
    door = PunchDoor::make(
        PunchDoor::Opener::device("aa"), nullptr, {{kFarAway, 50000}}, MappingKind::stable, server,
        clock->uptime(),
        PunchDoor::Services{
            .mainQueue = mainQueue,
            .clock = clock,
            .stun = StunService{"stun.test", resolver},
            .makeListener = [this](const net::CertifiedKeyRef&) -> PunchListenerRef {
              return listener;
            },
        });
    door->onClosed = [this] { closed = true; };
    door->open();
    settle();
    listener->reportReady();
    settle();
    auto phone = phoneAt(kFarAway);
    listener->hand(phone);
    settle();
    phone->report(net::ConnectionState::ready);
    settle();
    phone->peerSends(Bytes(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end()));
    settle();
    return phone;
  }

  std::vector<std::string> doorLines() const { return logs.messages(LogCategory::punch); }

  test::LogCapture logs;
  std::shared_ptr<test::FakeHostResolver> resolver = std::make_shared<test::FakeHostResolver>();
  std::shared_ptr<test::FakePunchListener> listener =
      std::make_shared<test::FakePunchListener>(50123);
  std::shared_ptr<PunchDoor> door;
  std::atomic<bool> closed = false;
};

TEST_F(PunchDoorServer, APairedPhoneLogsInThroughTheDoorAndItsEndShutsTheDoor) {
  server->setPunchOpen(true);
  settle();
  const auto phone = phoneThroughDoor();
  say(phone, deviceHello("aa", 1));
  EXPECT_THAT(clientChangesSoFar(), ElementsAre(ClientChange{"폰", true, "aa"}));
  EXPECT_EQ(phone->startedOn(), door->queue());

  clock->advance(3s);
  phone->peerEnds();
  settle();
  EXPECT_THAT(doorLines(),
              Contains(testing::MatchesRegex(
                  "door: session ended after 3 s \\(clean\\), most queued [0-9]+ KB")));
  EXPECT_TRUE(closed);
}

TEST_F(PunchDoorServer, AClosedPunchWayTurnsThePhoneAwayAndShutsTheDoor) {
  server->setPunchOpen(false);
  settle();
  const auto phone = phoneThroughDoor();
  EXPECT_GE(phone->cancelCount(), 1);
  EXPECT_THAT(doorLines(), Contains("door: session turned away or never logged in (refused)"));
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace orva
