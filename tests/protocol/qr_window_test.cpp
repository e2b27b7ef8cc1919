#include "protocol/qr_window.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/pair_link.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

const ContinuousTime kStart{1000s};

Bytes ticket(std::uint8_t fill) { return Bytes(32, fill); }

TEST(QRWindowOpening, GivesTheWindowTheTicketIdANewGenerationAndFiveMinutes) {
  QRWindow window;
  EXPECT_FALSE(window.current().has_value());
  EXPECT_EQ(window.generations(), 0u);
  EXPECT_FALSE(window.names(PairLink::ticketID(ticket(1))));

  const auto opened = window.open(ticket(1), kStart);
  EXPECT_EQ(opened, (QRWindow::Opened{.generation = 1, .until = kStart + 300s, .replaced = false}));
  ASSERT_TRUE(window.current().has_value());
  EXPECT_EQ(window.current()->key, ticket(1));
  EXPECT_EQ(window.current()->id, PairLink::ticketID(ticket(1)));
  EXPECT_FALSE(window.current()->lent);
}

TEST(QRWindowOpening, FiveWindowsInARowRememberTheIdsOfTheLastFour) {
  QRWindow window;
  std::vector<std::string> ids;
  for (std::uint8_t i = 1; i <= 5; ++i) {
    window.open(ticket(i), kStart + i * 1s);
    ids.push_back(PairLink::ticketID(ticket(i)));
  }
  EXPECT_EQ(window.generations(), 5u);
  EXPECT_EQ(window.current()->generation, 5u);
  EXPECT_EQ(window.recentIDs(), std::vector<std::string>(ids.begin() + 1, ids.end()));
  EXPECT_FALSE(window.names(ids[0]));
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(window.names(ids[i])) << i;
}

TEST(QRWindowOpening, ReportsReplacedOnlyForAnUnexpiredWindow) {
  QRWindow window;
  const auto first = window.open(ticket(1), kStart);
  EXPECT_TRUE(window.open(ticket(2), first.until - 1ns).replaced);
  const auto second = window.current()->until;
  EXPECT_FALSE(window.open(ticket(3), second).replaced);
  window.close();
  EXPECT_FALSE(window.open(ticket(4), second + 1s).replaced);
}

class OpenQRWindow : public testing::Test {
 protected:
  void SetUp() override { until = window.open(ticket(7), kStart).until; }

  QRWindow window;
  std::string id = PairLink::ticketID(ticket(7));
  ContinuousTime until;
};

TEST_F(OpenQRWindow, LendsTheTicketOnceAndAgainAfterItComesBack) {
  const auto taken = window.take(id, kStart);
  ASSERT_EQ(taken, QRWindow::Taken{.generation = 1});
  EXPECT_TRUE(window.current()->lent);
  EXPECT_EQ(window.take(id, kStart + 1s), std::nullopt);

  EXPECT_TRUE(window.giveBack(*taken, kStart + 2s));
  EXPECT_FALSE(window.current()->lent);
  EXPECT_FALSE(window.giveBack(*taken, kStart + 3s));  // not lent any more
  EXPECT_EQ(window.take(id, until - 1ns), QRWindow::Taken{.generation = 1});
}

TEST_F(OpenQRWindow, RefusesAWrongIdAndTheRightOneFromTheDeadlineOn) {
  std::string oneOff = id;
  oneOff.back() = oneOff.back() == '0' ? '1' : '0';
  for (const auto& wrong : {oneOff, id.substr(0, id.size() - 1), id + "0", std::string()}) {
    EXPECT_EQ(window.take(wrong, kStart), std::nullopt) << wrong;
  }
  EXPECT_EQ(window.take(id, until), std::nullopt);
  EXPECT_EQ(window.take(id, until + 1s), std::nullopt);
  EXPECT_FALSE(window.current()->lent);
}

TEST_F(OpenQRWindow, AClosedWindowLendsNothingAndTakesNothingBack) {
  const auto taken = window.take(id, kStart);
  ASSERT_TRUE(taken);
  window.close();
  EXPECT_EQ(window.take(id, kStart), std::nullopt);
  EXPECT_FALSE(window.giveBack(*taken, kStart));
  // The id is still recognised as one of this host's recent tickets.
  EXPECT_TRUE(window.names(id));
}

TEST_F(OpenQRWindow, ATicketOfAReplacedWindowComesBackFalseAndLeavesTheNewOneUnlent) {
  const auto taken = window.take(id, kStart);
  ASSERT_TRUE(taken);
  const auto opened = window.open(ticket(8), kStart + 10s);
  EXPECT_TRUE(opened.replaced);
  EXPECT_FALSE(window.current()->lent);  // the lent old window went with it

  const auto newTaken = window.take(PairLink::ticketID(ticket(8)), kStart + 11s);
  ASSERT_EQ(newTaken, QRWindow::Taken{.generation = 2});
  EXPECT_FALSE(window.giveBack(*taken, kStart + 12s));
  EXPECT_TRUE(window.current()->lent);                     // still with the new window's holder
  EXPECT_EQ(window.take(id, kStart + 12s), std::nullopt);  // the old ticket is gone

  EXPECT_TRUE(window.giveBack(*newTaken, kStart + 13s));
  EXPECT_FALSE(window.giveBack(*taken, kStart + 14s));
  EXPECT_FALSE(window.current()->lent);
}

TEST_F(OpenQRWindow, GivenBackAfterTheDeadlineItIsNoLongerLentButCannotBeTakenAgain) {
  const auto taken = window.take(id, until - 1s);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(window.giveBack(*taken, until));
  EXPECT_FALSE(window.current()->lent);
  EXPECT_EQ(window.take(id, until), std::nullopt);
}

}  // namespace
}  // namespace orva
