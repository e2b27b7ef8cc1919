#include "remote/rendezvous_link.h"

#include <gmock/gmock.h>

#include "platform/dispatch/serial_queue.h"
#include "remote/fake_websocket_transport.h"
#include "remote/rendezvous_policy.h"
#include "remote/room_message.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using State = RendezvousLink::State;
using testing::ElementsAre;

net::WebSocketEvent openedEvent() { return {net::WebSocketEvent::Opened{}}; }
net::WebSocketEvent failedEvent(std::optional<int> status = std::nullopt) {
  return {net::WebSocketEvent::Failed{status, "refused"}};
}
net::WebSocketEvent closedEvent(std::uint16_t code) { return {net::WebSocketEvent::Closed{code}}; }
net::WebSocketEvent textEvent(std::string text) {
  return {net::WebSocketEvent::Text{std::move(text)}};
}
net::WebSocketEvent pongEvent() { return {net::WebSocketEvent::Pong{}}; }

const std::string kOfferID = "00112233445566ff";

// One link on a main queue in virtual time, over a transport the test plays the server on.
class RendezvousLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    link = RendezvousLink::make(keys, *net::Url::parse("https://rdv.example/"), "room 1", transport,
                                mainQueue);
    link->onState = [this](const State& state) { states.push_back(state); };
    link->onOffer = [this](const std::string& id, const std::string& box) {
      offers.emplace_back(id, box);
    };
  }

  void TearDown() override {
    onMain([&] { link.reset(); });
  }

  template <class F>
  void onMain(F&& work) {
    mainQueue->sync(std::forward<F>(work));
    clock->settle();
  }
  void start() {
    onMain([&] { link->start(); });
  }
  void deliver(net::WebSocketEvent event,
               std::optional<net::WebSocketTransport::ConnectionID> id = std::nullopt) {
    transport->deliver(std::move(event), id);
    clock->settle();
  }
  void advance(Duration elapsed) {
    clock->advance(elapsed);
    clock->settle();
  }
  State state() {
    return mainQueue->sync([&] { return link->state(); });
  }
  std::size_t attempts() const { return transport->attempts().size(); }
  std::vector<std::string> lines() const { return logs.messages(LogCategory::punch); }
  // Connects the link and lets the server accept it.
  void connect() {
    start();
    deliver(openedEvent());
    ASSERT_EQ(state(), State::ready());
  }
  // Time passes on an open connection whose server answers every ping.
  void stayUp(Duration total) {
    for (; total >= RendezvousLink::kPingInterval; total -= RendezvousLink::kPingInterval) {
      advance(RendezvousLink::kPingInterval);
      deliver(pongEvent());
    }
    advance(total);
  }
  // Fails attempts until the failure count is `failures`.
  void failTo(int failures) {
    for (int i = 0; i < failures; ++i) {
      const auto before = attempts();
      deliver(failedEvent());
      advance(RendezvousPolicy::reconnectDelay(i + 1, std::nullopt));
      ASSERT_EQ(attempts(), before + 1);
    }
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<test::FakeWebSocketTransport> transport =
      std::make_shared<test::FakeWebSocketTransport>(mainQueue);
  RendezvousKeys keys{Bytes(32, 9)};
  test::LogCapture logs;
  std::shared_ptr<RendezvousLink> link;
  std::vector<State> states;
  std::vector<std::pair<std::string, std::string>> offers;
};

// --- connecting and the lifecycle ---

TEST_F(RendezvousLinkTest, StartsStoppedAndConnectsToItsRoomWithItsCredentials) {
  EXPECT_EQ(state(), State::stopped());
  start();
  ASSERT_EQ(attempts(), 1u);
  const auto request = transport->last().request;
  EXPECT_EQ(request.url, "wss://rdv.example/v1/r/" + keys.roomID + "/host");
  EXPECT_EQ(request.headers, RendezvousPolicy::hostHeaders(keys));
  deliver(openedEvent());
  EXPECT_THAT(states, ElementsAre(State::connecting(), State::ready()));
  EXPECT_THAT(lines(), ElementsAre("room 1: connected"));
}

TEST_F(RendezvousLinkTest, StartWhileConnectingOrReadyDoesNothing) {
  start();
  start();
  deliver(openedEvent());
  start();
  EXPECT_EQ(attempts(), 1u);
  EXPECT_THAT(states, ElementsAre(State::connecting(), State::ready()));
}

TEST_F(RendezvousLinkTest, AFailedAttemptBacksOffAndARetryThatGetsThroughSaysSo) {
  start();
  deliver(failedEvent(500));
  EXPECT_EQ(state(), State::failing(1, 500));
  advance(999ms);
  EXPECT_EQ(attempts(), 1u);
  start();  // a retry is pending: nothing more
  EXPECT_EQ(attempts(), 1u);
  advance(1ms);
  EXPECT_EQ(attempts(), 2u);
  EXPECT_EQ(state(), State::failing(1, 500)) << "still failing while it tries again";
  deliver(openedEvent());
  EXPECT_THAT(states, ElementsAre(State::connecting(), State::failing(1, 500), State::ready()));
  EXPECT_THAT(lines(), ElementsAre("room 1: could not connect (status 500); again in 1 s",
                                   "room 1: connected after 1 failure(s)"));
}

TEST_F(RendezvousLinkTest, WaitsLongerAfterEachFailureUpToFiveMinutes) {
  start();
  const std::vector<int> waits = {1, 2, 5, 10, 30, 60, 120, 300, 300};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    deliver(failedEvent());
    const int failures = static_cast<int>(i) + 1;
    EXPECT_EQ(state(), State::failing(failures, std::nullopt));
    EXPECT_EQ(lines().back(), "room 1: could not connect (status none); again in " +
                                  std::to_string(waits[i]) + " s");
    const auto before = attempts();
    advance(std::chrono::seconds(waits[i]) - 1ms);
    EXPECT_EQ(attempts(), before) << "too early after failure " << failures;
    advance(1ms);
    EXPECT_EQ(attempts(), before + 1) << "retry after failure " << failures;
  }
}

struct RefusalCase {
  int status;
  Duration wait;
};

class RendezvousLinkRefusal : public RendezvousLinkTest,
                              public testing::WithParamInterface<RefusalCase> {};

TEST_P(RendezvousLinkRefusal, WaitsAsTheServerAsksAndIgnoresReconnectRequests) {
  start();
  deliver(failedEvent(GetParam().status));
  EXPECT_EQ(state(), State::failing(1, GetParam().status));
  EXPECT_EQ(lines().back(),
            fmt::format("room 1: could not connect (status {}); again in {} s", GetParam().status,
                        std::chrono::duration_cast<std::chrono::seconds>(GetParam().wait).count()));
  onMain([&] { link->reconnectNow(); });
  EXPECT_EQ(attempts(), 1u);
  advance(GetParam().wait - 1s);
  EXPECT_EQ(attempts(), 1u);
  advance(1s);
  EXPECT_EQ(attempts(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RendezvousLinkRefusal,
                         testing::Values(RefusalCase{403, 3600s}, RefusalCase{429, 60s}));

TEST_F(RendezvousLinkTest, TheUpgradeStatusItselfCountsAsNoStatus) {
  start();
  deliver(failedEvent(101));
  EXPECT_EQ(state(), State::failing(1, std::nullopt));
  EXPECT_EQ(lines().back(), "room 1: could not connect (status none); again in 1 s");
}

TEST_F(RendezvousLinkTest, AConnectionUpFor59SecondsAddsAFailureToTheCountItHad) {
  start();
  failTo(2);
  deliver(openedEvent());
  ASSERT_EQ(state(), State::ready());
  stayUp(59s);
  deliver(closedEvent(4000));
  EXPECT_EQ(state(), State::failing(3, std::nullopt));
  EXPECT_EQ(lines().back(), "room 1: closed (code 4000) after 59 s; again in 5 s");
}

TEST_F(RendezvousLinkTest, AConnectionUpFor60SecondsCountsAsTheFirstFailureAndRetriesAfterOne) {
  start();
  failTo(2);
  deliver(openedEvent());
  stayUp(60s);
  deliver(closedEvent(1001));
  EXPECT_EQ(state(), State::failing(1, std::nullopt));
  EXPECT_EQ(lines().back(), "room 1: closed (code 1001) after 60 s; again in 1 s");
  const auto before = attempts();
  advance(1s);
  EXPECT_EQ(attempts(), before + 1);
}

TEST_F(RendezvousLinkTest, AnEndingConnectionIsClosedWithANormalClosure) {
  connect();
  const auto id = transport->last().id;
  deliver(failedEvent());
  EXPECT_EQ(transport->attempts().front().closedWith, 1000);
  EXPECT_EQ(transport->last().id, id) << "no new attempt before the wait";
}

// --- keeping alive ---

TEST_F(RendezvousLinkTest, PingsEvery30SecondsAndEndsWhenNoPongComesWithin10) {
  connect();
  advance(30s);
  EXPECT_EQ(transport->last().pings, 1);
  advance(5s);
  deliver(pongEvent());
  advance(25s);
  EXPECT_EQ(transport->last().pings, 2);
  advance(10s - 1ms);
  EXPECT_EQ(state(), State::ready());
  advance(1ms);
  EXPECT_EQ(state(), State::failing(1, std::nullopt));
  EXPECT_EQ(transport->last().closedWith, 1000);
  EXPECT_THAT(lines(), ElementsAre("room 1: connected", "room 1: no pong",
                                   "room 1: closed (code 0) after 70 s; again in 1 s"));
}

TEST_F(RendezvousLinkTest, SendsTheTextPingEvery120SecondsAndIgnoresTheServersPong) {
  connect();
  stayUp(240s);
  EXPECT_THAT(transport->sentTexts(), ElementsAre("ping", "ping"));
  deliver(textEvent("pong"));
  EXPECT_THAT(lines(), ElementsAre("room 1: connected"));
  EXPECT_EQ(state(), State::ready());
}

TEST_F(RendezvousLinkTest, AfterTheConnectionEndsNoMorePingsGoOut) {
  connect();
  deliver(closedEvent(1000));
  advance(200s);
  EXPECT_EQ(transport->attempts().front().pings, 0);
  EXPECT_TRUE(transport->sentTexts().empty());
}

// --- messages ---

TEST_F(RendezvousLinkTest, HandsOnOffersAndIgnoresWhatTheServerShouldNotSend) {
  connect();
  deliver(textEvent(RoomMessage::offer(kOfferID, "AQID").encoded()));
  deliver(textEvent(RoomMessage::answer(kOfferID, "AQID").encoded()));
  deliver(textEvent(RoomMessage::forget().encoded()));
  deliver(textEvent(R"({"box":"AQ==","id":"00112233445566ff","t":"offer"})"));
  EXPECT_THAT(offers, ElementsAre(std::pair{kOfferID, std::string("AQID")}));
  EXPECT_THAT(lines(), ElementsAre("room 1: connected", "room 1: message not understood"));
  EXPECT_EQ(state(), State::ready());
}

TEST_F(RendezvousLinkTest, SendsAnAnswerOnlyWhenReady) {
  onMain([&] { link->sendAnswer(kOfferID, "AQID"); });
  start();
  onMain([&] { link->sendAnswer(kOfferID, "AQID"); });
  EXPECT_TRUE(transport->sent().empty());
  deliver(openedEvent());
  onMain([&] { link->sendAnswer(kOfferID, "AQID"); });
  EXPECT_THAT(transport->sentTexts(), ElementsAre(RoomMessage::answer(kOfferID, "AQID").encoded()));
  transport->complete(0, net::WebSocketSendError{"asio.misc", 2});
  clock->settle();
  EXPECT_EQ(lines().back(), "room 1: answer not sent (asio.misc 2)");
  EXPECT_EQ(state(), State::ready()) << "nothing is retried or ended";
}

TEST_F(RendezvousLinkTest, AnAnswerThatFailsAfterTheLinkIsGoneIsLoggedForTheRoom) {
  connect();
  onMain([&] { link->sendAnswer(kOfferID, "AQID"); });
  onMain([&] { link.reset(); });
  transport->complete(0, net::WebSocketSendError{"system", 32});
  clock->settle();
  EXPECT_EQ(lines().back(), "room: answer not sent (system 32)");
}

// --- stopping and reconnecting ---

TEST_F(RendezvousLinkTest, StopClosesWithTheCodeAndStartsTheCountOver) {
  start();
  failTo(3);
  deliver(openedEvent());
  onMain([&] { link->stop(1001); });
  EXPECT_EQ(state(), State::stopped());
  EXPECT_EQ(transport->last().closedWith, 1001);
  EXPECT_EQ(lines().back(), "room 1: closed (1001)");
  start();
  deliver(openedEvent());
  EXPECT_EQ(lines().back(), "room 1: connected") << "the failures were forgotten";
}

TEST_F(RendezvousLinkTest, StopWithoutAConnectionLogsNothingButStopsAndClearsTheCount) {
  start();
  deliver(failedEvent());
  const auto linesBefore = lines().size();
  onMain([&] { link->stop(1000); });
  EXPECT_EQ(state(), State::stopped());
  EXPECT_EQ(lines().size(), linesBefore);
  advance(10s);
  EXPECT_EQ(attempts(), 1u) << "the pending retry was called off";
  start();
  EXPECT_EQ(state(), State::connecting());
}

TEST_F(RendezvousLinkTest, ReconnectNowFromReadyStartsAFreshAttemptWithTheCountAtZero) {
  start();
  failTo(2);
  deliver(openedEvent());
  onMain([&] { link->reconnectNow(); });
  EXPECT_EQ(transport->attempts().at(2).closedWith, 1001);
  EXPECT_EQ(attempts(), 4u);
  EXPECT_EQ(state(), State::connecting());
  deliver(openedEvent());
  EXPECT_EQ(lines().back(), "room 1: connected");
}

TEST_F(RendezvousLinkTest, ReconnectNowWhileFailingTriesAtOnceAndKeepsTheCount) {
  start();
  deliver(failedEvent(502));
  onMain([&] { link->reconnectNow(); });
  EXPECT_EQ(attempts(), 2u);
  EXPECT_EQ(state(), State::failing(1, 502));
  advance(1s);
  EXPECT_EQ(attempts(), 2u) << "the pending retry was called off";
  deliver(failedEvent());
  EXPECT_EQ(state(), State::failing(2, std::nullopt));
}

TEST_F(RendezvousLinkTest, ReconnectNowDoesNothingWhenStopped) {
  onMain([&] { link->reconnectNow(); });
  EXPECT_EQ(attempts(), 0u);
  EXPECT_EQ(state(), State::stopped());
}

TEST_F(RendezvousLinkTest, NoticesOfAnEarlierConnectionChangeNothing) {
  connect();
  const auto old = transport->last().id;
  onMain([&] { link->reconnectNow(); });
  const auto statesBefore = states;
  deliver(textEvent(RoomMessage::offer(kOfferID, "AQID").encoded()), old);
  deliver(openedEvent(), old);
  deliver(pongEvent(), old);
  deliver(closedEvent(1000), old);
  deliver(failedEvent(403), old);
  EXPECT_EQ(states, statesBefore);
  EXPECT_EQ(state(), State::connecting());
  EXPECT_TRUE(offers.empty());
  deliver(openedEvent());
  EXPECT_EQ(state(), State::ready());
}

// --- deleting the room ---

TEST_F(RendezvousLinkTest, ForgetOnAStoppedLinkConnectsSendsTheFrameAndCallsDoneOnce) {
  int done = 0;
  onMain([&] { link->forget([&] { ++done; }); });
  EXPECT_EQ(state(), State::connecting());
  deliver(openedEvent());
  EXPECT_THAT(transport->sentTexts(), ElementsAre(R"({"t":"forget"})"));
  EXPECT_NE(state(), State::ready()) << "a deleting link is never ready";
  transport->complete(0);
  clock->settle();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(state(), State::stopped());
  EXPECT_EQ(transport->last().closedWith, 1000);
  EXPECT_THAT(lines(), ElementsAre("room 1: room deleted"));
  advance(20s);
  EXPECT_EQ(done, 1);
}

TEST_F(RendezvousLinkTest, ForgetOnAReadyLinkSendsAtOnceAndASecondForgetIsIgnored) {
  connect();
  int first = 0;
  int second = 0;
  onMain([&] { link->forget([&] { ++first; }); });
  onMain([&] { link->forget([&] { ++second; }); });
  EXPECT_THAT(transport->sentTexts(), ElementsAre(R"({"t":"forget"})"));
  transport->complete(0, net::WebSocketSendError{"system", 104});
  clock->settle();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(lines().back(), "room 1: room not deleted (helper not reached)");
}

TEST_F(RendezvousLinkTest, ForgetWithTheServerRefusingCallsDoneAfterTheFailedAttempt) {
  start();
  deliver(failedEvent(503));  // failing, a retry pending
  int done = 0;
  onMain([&] { link->forget([&] { ++done; }); });
  EXPECT_EQ(attempts(), 2u) << "connects at once instead of waiting for the retry";
  deliver(failedEvent(503));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(state(), State::stopped());
  EXPECT_EQ(lines().back(), "room 1: room not deleted (helper not reached)");
  advance(1h);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(attempts(), 2u);
}

TEST_F(RendezvousLinkTest, ForgetWithTheServerSilentCallsDoneAfterTenSeconds) {
  int done = 0;
  onMain([&] { link->forget([&] { ++done; }); });
  advance(10s - 1ms);
  EXPECT_EQ(done, 0);
  advance(1ms);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(transport->last().closedWith, 1000);
  EXPECT_EQ(state(), State::stopped());
  deliver(openedEvent());  // too late: that attempt was given up
  EXPECT_TRUE(transport->sent().empty());
  EXPECT_EQ(done, 1);
}

TEST_F(RendezvousLinkTest, WhileForgettingStartAndReconnectNowDoNothing) {
  onMain([&] { link->forget(nullptr); });
  onMain([&] {
    link->start();
    link->reconnectNow();
  });
  EXPECT_EQ(attempts(), 1u);
  deliver(failedEvent());
  EXPECT_EQ(state(), State::stopped());
  EXPECT_EQ(lines().back(), "room 1: room not deleted (helper not reached)");
}

}  // namespace
}  // namespace orva
