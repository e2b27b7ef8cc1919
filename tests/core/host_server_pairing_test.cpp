#include <gmock/gmock.h>

#include "host_server_fixture.h"
#include "protocol/pair_link.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::HostServerTest;
using test::pairedPhone;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// The server with one phone paired, so the password needs a pairing window.
class PairingWindow : public HostServerTest {
 protected:
  void SetUp() override {
    startServer({pairedPhone("aa", 1)});
    latestListener()->becomeReady(47800);
    settle();
  }

  std::vector<std::string> latestLocalIdentities() { return identities(bindsOnPort(47800).back()); }
};

TEST_F(PairingWindow, OpensForFiveMinutesOffersThePasswordFirstAndClosesHalfASecondLate) {
  const Date opened = clock->now();
  server->openPairing();
  settle();

  auto state = lastState();
  EXPECT_EQ(state.openUntil, opened + 300s);
  ASSERT_TRUE(state.qr.has_value()) << "a pairing window brings a QR code for the same time";
  const auto withPassword = latestLocalIdentities();
  ASSERT_GE(withPassword.size(), 3u);
  EXPECT_EQ(withPassword.front(), "qba-v1");
  EXPECT_EQ(withPassword[1].rfind("qba-p:", 0), 0u);
  EXPECT_EQ(withPassword.back(), "qba-d:aa");

  latestListener()->becomeReady(47800);
  settle();
  const std::size_t bindsBefore = bindsOnPort(47800).size();
  clock->advance(300s);
  settle();
  EXPECT_EQ(bindsOnPort(47800).size(), bindsBefore) << "the timer runs half a second late";
  clock->advance(500ms);
  settle();
  EXPECT_FALSE(lastState().openUntil.has_value());
  EXPECT_THAT(latestLocalIdentities(), Not(Contains("qba-v1")));
}

TEST_F(PairingWindow, OpeningTwiceKeepsOneTimerAndReplacesTheQRWindow) {
  server->openPairing();
  settle();
  const auto first = lastState().qr;
  clock->advance(100s);
  server->openPairing();
  settle();
  const auto second = lastState();
  ASSERT_TRUE(first && second.qr);
  EXPECT_EQ(second.qr->generation, first->generation + 1);
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (replaced)"));

  // The first window's end passes without closing the second.
  clock->advance(201s);
  settle();
  EXPECT_TRUE(lastState().openUntil.has_value());
  clock->advance(100s);
  settle();
  EXPECT_FALSE(lastState().openUntil.has_value());
}

TEST_F(PairingWindow, ClosingWithNothingOpenPublishesNothing) {
  const std::size_t before = stateCount();
  server->closePairing();
  settle();
  EXPECT_EQ(stateCount(), before);
}

TEST_F(PairingWindow, ClosingEndsBothWindows) {
  server->openPairing();
  settle();
  server->closePairing();
  settle();
  const auto state = lastState();
  EXPECT_FALSE(state.openUntil.has_value());
  EXPECT_FALSE(state.qr.has_value());
  EXPECT_FALSE(state.qrExpired) << "a cancelled window did not run out";
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (cancelled)"));
}

TEST_F(PairingWindow, FirstRunQRDoesNothingOncePhonesArePaired) {
  const std::size_t before = stateCount();
  server->openFirstRunQR();
  settle();
  EXPECT_EQ(stateCount(), before);
  EXPECT_FALSE(OnServerQueue::openQR(*server).has_value());
}

TEST_F(HostServerTest, AStoreProblemOpensTheWindowButNeverAQRCode) {
  startServerWithUnreadableStore(-25300);
  server->openPairing();
  server->renewQR();
  server->openFirstRunQR();
  settle();
  const auto state = lastState();
  EXPECT_TRUE(state.openUntil.has_value());
  EXPECT_FALSE(state.qr.has_value());
  EXPECT_FALSE(state.alwaysOpen);
}

// --- the QR window with no phone paired ---

class QRWindowTest : public HostServerTest {
 protected:
  void SetUp() override {
    startServer();
    latestListener()->becomeReady(47800);
    settle();
    server->openFirstRunQR();
    settle();
    // The listener binds again for the ticket; the next change waits until that bind is ready.
    latestListener()->becomeReady(47800);
    settle();
  }

  HostServer::QRState openState() {
    auto qr = lastState().qr;
    EXPECT_TRUE(qr.has_value());
    return qr.value_or(HostServer::QRState{});
  }

  // A hello that proves the open ticket over a made-up exporter.
  LoginVerdict presentTicket(const Bytes& ticket, const std::string& remote = "192.168.1.2") {
    HelloMessage hello;
    hello.deviceName = "새 폰";
    hello.deviceID = PairLink::ticketID(ticket);
    const Bytes exporter(32, 0x5A);
    hello.proof = QBASecurity::pairingProof(ticket, exporter);
    return OnServerQueue::verify(*server, hello, exporter, remote, HostServer::Entry::lan());
  }
};

TEST_F(QRWindowTest, OpensWithATicketTheListenersOfferAfterThePassword) {
  const auto qr = openState();
  EXPECT_EQ(qr.ticket.size(), 32u);
  EXPECT_EQ(qr.until, clock->now() + 300s);
  EXPECT_FALSE(qr.inUse);
  EXPECT_THAT(identities(bindsOnPort(47800).back()),
              ElementsAre("qba-v1", "qba-p:" + PairLink::ticketID(qr.ticket)));
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window opened (5 min)"));
}

TEST_F(QRWindowTest, RunsOutAfterFiveMinutesAndShowsExpiredUntilTheNextWindow) {
  clock->advance(300s + 500ms);
  settle();
  auto state = lastState();
  EXPECT_FALSE(state.qr.has_value());
  EXPECT_TRUE(state.qrExpired);
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (time up)"));
  EXPECT_THAT(identities(bindsOnPort(47800).back()), ElementsAre("qba-v1"));

  // The panel opening again brings a fresh code.
  server->openFirstRunQR();
  settle();
  state = lastState();
  EXPECT_TRUE(state.qr.has_value());
  EXPECT_FALSE(state.qrExpired);
}

TEST_F(QRWindowTest, AMachineThatSleptThroughTheDeadlineClosesOnWaking) {
  clock->advance(10s);
  clock->sleep(1h);
  settle();
  EXPECT_FALSE(lastState().qr.has_value());
  EXPECT_TRUE(lastState().qrExpired);
}

TEST_F(QRWindowTest, AWallClockMovedForwardDoesNotCloseItEarly) {
  const auto generation = openState().generation;
  clock->setDate(clock->now() + 1h);
  settle();
  ASSERT_TRUE(lastState().qr.has_value());
  EXPECT_EQ(lastState().qr->generation, generation);
  clock->advance(300s + 500ms);
  settle();
  EXPECT_FALSE(lastState().qr.has_value());
}

TEST_F(QRWindowTest, AnOlderWindowsTimersAndTicketsLeaveTheNewOneAlone) {
  const auto first = openState();
  const auto taken = presentTicket(first.ticket);
  ASSERT_EQ(taken.kind(), LoginVerdict::Kind::ticket);
  clock->advance(200s);
  server->renewQR();
  settle();
  const auto second = openState();
  ASSERT_EQ(second.generation, first.generation + 1);

  OnServerQueue::returnTicket(*server, taken.taken());
  OnServerQueue::finishTicket(*server, taken.taken());
  clock->advance(100s + 500ms);  // the first window's deadline
  settle();
  const auto state = lastState();
  ASSERT_TRUE(state.qr.has_value());
  EXPECT_EQ(state.qr->generation, second.generation);
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR window is over)"));
}

TEST_F(QRWindowTest, ALentTicketIsWithdrawnAndOfferedAgainWhenGivenBackInTime) {
  const auto qr = openState();
  const auto verdict = presentTicket(qr.ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  settle();
  EXPECT_TRUE(openState().inUse);
  EXPECT_THAT(identities(bindsOnPort(47800).back()), ElementsAre("qba-v1"));

  // A second phone with the same code while it is lent.
  EXPECT_EQ(
      presentTicket(qr.ticket, "192.168.1.3"),
      LoginVerdict::reject(
          "이 QR은 이미 썼거나 시간이 지났어요. 컴퓨터에서 새 QR을 띄운 뒤 다시 찍어 주세요."));

  latestListener()->becomeReady(47800);
  settle();
  OnServerQueue::returnTicket(*server, verdict.taken());
  settle();
  EXPECT_FALSE(openState().inUse);
  EXPECT_THAT(identities(bindsOnPort(47800).back()),
              ElementsAre("qba-v1", "qba-p:" + PairLink::ticketID(qr.ticket)));
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR code works again)"));
}

TEST_F(QRWindowTest, ATicketGivenBackAfterTheDeadlineIsNotOfferedAgain) {
  const auto qr = openState();
  const auto verdict = presentTicket(qr.ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  clock->sleep(301s);  // past the deadline, before any timer ran
  OnServerQueue::returnTicket(*server, verdict.taken());
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR window is over)"));
  for (const auto& identity : identities(bindsOnPort(47800).back())) {
    EXPECT_NE(identity.rfind("qba-p:", 0), 0u) << identity;
  }
}

TEST_F(QRWindowTest, FinishingEndsTheWindowWithoutMarkingItExpired) {
  const auto verdict = presentTicket(openState().ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  OnServerQueue::finishTicket(*server, verdict.taken());
  EXPECT_FALSE(OnServerQueue::openQR(*server).has_value());
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (paired)"));
  clock->advance(301s);
  settle();
  EXPECT_FALSE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (time up)"));
}

TEST_F(QRWindowTest, NoLogLineCarriesTheTicketOrItsID) {
  const auto qr = openState();
  presentTicket(qr.ticket);
  clock->advance(301s);
  settle();
  const std::string id = PairLink::ticketID(qr.ticket);
  for (const auto& message : logs.messages(LogCategory::server)) {
    EXPECT_EQ(message.find(id), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace orva
