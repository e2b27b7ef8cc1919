/*
 * Checks how the host server opens and closes its password pairing window and its QR window, on a
 * fake listener and a clock the tests move by hand. Each test calls the server, lets the queued
 * work finish with settle(), then reads the last published state, the identities of the newest
 * bind on port 47800, or the log. A change in what is offered makes the listener bind again, so a
 * test that expects a further change first reports that bind ready. One suite starts with a phone
 * paired, the other with none and its QR window already open.
 */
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
  // The password, one ticket and the paired phone make three; the assertion also guards the
  // indexing below.
  ASSERT_GE(withPassword.size(), 3u);
  EXPECT_EQ(withPassword.front(), "qba-v1");
  // A search that starts at position 0 can match only there, so this tests the prefix and leaves
  // the ticket's ID open.
  EXPECT_EQ(withPassword[1].rfind("qba-p:", 0), 0u);
  EXPECT_EQ(withPassword.back(), "qba-d:aa");

  // The bind offering the password must be ready before the window ends, or the bind without it
  // would be held back and the last check would fail.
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
  // The second window opened at 100 s and ends at 400 s. The clock stood at 301 s above, past the
  // first end, and now reaches 401 s, past the half second of lateness too.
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
  EXPECT_FALSE(shownQR().has_value());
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
    // EXPECT_TRUE does not stop a test, so a missing window yields a default state here instead of
    // an exception.
    return qr.value_or(HostServer::QRState{});
  }
};

TEST_F(QRWindowTest, OpensWithATicketTheListenersOfferAfterThePassword) {
  const auto qr = openState();
  EXPECT_EQ(qr.ticket.size(), 32u);
  EXPECT_EQ(qr.until, clock->now() + 300s);
  EXPECT_FALSE(qr.inUse);
  // ElementsAre checks order and length: with no phone paired, no device identity may follow the
  // ticket.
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
  // Only 10 s pass awake, so the window closes here only if time asleep counts towards its 300 s.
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
  // An equal generation shows it is still the same window, not one closed and opened again.
  EXPECT_EQ(lastState().qr->generation, generation);
  clock->advance(300s + 500ms);
  settle();
  EXPECT_FALSE(lastState().qr.has_value());
}

}  // namespace
}  // namespace orva
