#include "core/display_wake.h"

#include <gmock/gmock.h>

#include "platform/dispatch/serial_queue.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using DisplayWake::Failed;
using DisplayWake::LoadError;
using DisplayWake::Outcome;
using DisplayWake::Ready;

DisplayCatalog catalogWith(std::vector<std::uint32_t> ids, std::uint32_t main = 1) {
  std::vector<DisplayCatalog::Display> content;
  for (auto id : ids) {
    content.push_back(
        {.id = id, .widthPt = 1920, .heightPt = 1080, .modePixels = std::nullopt, .area = {}});
  }
  return DisplayCatalog::build(content, {}, main);
}

// The desktop as a script in virtual time: asleep until `wakesAfter`, listing `catalog` (or
// failing) on every load.
class DisplayWakeTest : public testing::Test {
 protected:
  Outcome run(TaskChain::TokenRef token = std::make_shared<TaskChain::Token>()) {
    const Uptime start = clock->uptime();
    std::optional<Outcome> outcome;
    DisplayWake::Probes probes{
        .load = [this]() -> DisplayWake::LoadResult {
          ++loads;
          if (loadError) return *loadError;
          return catalog;
        },
        .mainAsleep = [this, start] { return clock->uptime() - start < wakesAfter; },
        .captureAllowed = [this] { return captureAllowed; },
    };
    DisplayWake::readyCatalog(queue, probes, token, [&](Outcome result) { outcome = result; });
    for (int step = 0; step < 100 && !outcome; ++step) {
      clock->settle();
      if (!outcome) clock->advance(100ms);
    }
    clock->settle();
    elapsed = clock->uptime() - start;
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(Failed{Failed::Kind::cancelled, "never answered"});
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::userInitiated, clock);
  test::LogCapture logs;
  DisplayCatalog catalog = catalogWith({1});
  std::optional<LoadError> loadError;
  Duration wakesAfter = 0s;
  bool captureAllowed = true;
  int loads = 0;
  Duration elapsed{};
};

TEST_F(DisplayWakeTest, AnAwakeListedScreenIsReadyAtOnceQuietly) {
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Ready>(outcome));
  EXPECT_FALSE(std::get<Ready>(outcome).woke);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(logs.messages(LogCategory::session).empty());
}

TEST_F(DisplayWakeTest, WaitsForTheScreenToWakeAndSaysSoOnce) {
  wakesAfter = 1s;
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Ready>(outcome));
  EXPECT_TRUE(std::get<Ready>(outcome).woke);
  EXPECT_EQ(loads, 6) << "five 200 ms waits";
  EXPECT_THAT(logs.messages(LogCategory::session),
              testing::ElementsAre("screen not ready (asleep true, listed true): waiting",
                                   "screen ready after 1000 ms"));
}

TEST_F(DisplayWakeTest, AListedScreenStillAsleepAfterEightSecondsIsTaken) {
  wakesAfter = 1h;
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Ready>(outcome));
  EXPECT_TRUE(std::get<Ready>(outcome).woke);
  EXPECT_GE(elapsed, 8s);
}

TEST_F(DisplayWakeTest, NoDisplayForEightSecondsTellsThePhoneToOpenTheLid) {
  catalog = catalogWith({});
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).kind, Failed::Kind::noDisplay);
  EXPECT_EQ(std::get<Failed>(outcome).description,
            "Mac 화면이 켜지지 않았어요. Mac 뚜껑이 닫혀 있으면 열고 다시 연결해 주세요.");
  EXPECT_GE(elapsed, 8s);
  EXPECT_LT(elapsed, 8s + 400ms);
}

TEST_F(DisplayWakeTest, ALoadFailureWithoutCaptureRightsEndsAtOnce) {
  loadError = LoadError{"no display connection"};
  captureAllowed = false;
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).kind, Failed::Kind::loadFailed);
  EXPECT_EQ(std::get<Failed>(outcome).description, "no display connection");
  EXPECT_EQ(loads, 1);
}

TEST_F(DisplayWakeTest, ALoadThatKeepsFailingGivesItsErrorAfterTheLimit) {
  loadError = LoadError{"busy"};
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).kind, Failed::Kind::loadFailed);
  EXPECT_GE(elapsed, 8s);
}

TEST_F(DisplayWakeTest, CancellingDuringAWaitLoadsNoMore) {
  wakesAfter = 1h;
  auto token = std::make_shared<TaskChain::Token>();
  token->cancel();
  const auto outcome = run(token);
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).kind, Failed::Kind::cancelled);
  EXPECT_EQ(loads, 0);
}

}  // namespace
}  // namespace orva
