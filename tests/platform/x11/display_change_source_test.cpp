/*
 * Checks that changes to an X server's monitors are reported on a serial queue, along with the
 * monitors that came and went. The fixture starts a private server and a source that watches it; a
 * test then changes or stops the server and takes the reports from inboxes that the source's
 * handlers fill. These waits run in real time.
 */
#include "platform/x11/display_change_source.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"
#include "platform/x11/display_id.h"
#include "randr_control.h"

namespace orva::x11 {
namespace {

using namespace std::chrono_literals;
using Change = DisplayChangeSource::Change;
using testing::ElementsAre;
using testing::IsEmpty;

// What the source's queue handed over, taken in order by the test's thread.
template <class T>
class Inbox {
 public:
  void push(T value) {
    std::lock_guard lock(lock_);
    items_.push_back(std::move(value));
    arrived_.notify_all();
  }

  // Gives nullopt when nothing arrives in time, so a short wait can also show that no report came.
  // A value pushed before the call is found at once, and a wait of 0ms only looks.
  std::optional<T> take(std::chrono::milliseconds wait = 10s) {
    std::unique_lock lock(lock_);
    if (!arrived_.wait_for(lock, wait, [&] { return !items_.empty(); })) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<T> items_;
};

// Reconfigures the server: on a server of its own.
class DisplayChanges : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::PrivateXServer>();
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    randr = std::make_unique<test::RandrControl>(server->displayName());
    ASSERT_TRUE(randr->connected());
    auto opened = DisplayChangeSource::open(server->displayName());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<DisplayChangeSource>>(opened))
        << std::get<X11Error>(opened).description;
    source = std::get<std::shared_ptr<DisplayChangeSource>>(opened);
    // Both handlers are in place before start, so the first report already has somewhere to go.
    source->setChangeHandler([this](const Change& change) {
      EXPECT_TRUE(queue->isCurrent());
      changes.push(change);
    });
    source->setFailureHandler([this](const X11Error& error) { failures.push(error); });
    source->start(queue);
    // The source reads its starting point on the queue; a change made before that would be part
    // of it.
    queue->sync([] {});
  }

  // The handlers use this fixture, so the source is cancelled before the members go. Cancelling on
  // the queue keeps it from overlapping a change handler that runs there. source is still null if
  // SetUp stopped at a failed assertion.
  void TearDown() override {
    if (source) queue->sync([&] { source->cancel(); });
  }

  // Reports that a burst of events left behind, until none comes for a while.
  std::vector<Change> settle() {
    // The 300 ms start again after each report, so this returns only after a full quiet spell.
    std::vector<Change> all;
    while (auto change = changes.take(300ms)) all.push_back(*change);
    return all;
  }

  SerialQueueRef queue = SerialQueue::make("orva.test.displays");
  std::unique_ptr<test::PrivateXServer> server;
  std::unique_ptr<test::RandrControl> randr;
  std::shared_ptr<DisplayChangeSource> source;
  Inbox<Change> changes;
  Inbox<X11Error> failures;
};

TEST_F(DisplayChanges, AReconfigurationIsReportedWithNothingAddedOrRemoved) {
  ASSERT_TRUE(randr->changePhysicalSize());
  const auto first = changes.take();
  ASSERT_TRUE(first);
  // An empty Change means the same monitors as before. One reconfiguration may cause several
  // reports, so more are accepted as long as they are empty too.
  EXPECT_EQ(*first, Change{});
  EXPECT_THAT(settle(), testing::Each(Change{}));
}

// A client's own monitor has no RandR event: it is reported all the same, with nothing else
// changing.
TEST_F(DisplayChanges, NameTheMonitorsThatCameAndWentSinceTheReportBefore) {
  // The id follows from the name, so it is known before the monitor exists.
  const std::uint32_t left = DisplayId::ofName("ORVA-LEFT");
  ASSERT_TRUE(randr->setMonitor("ORVA-LEFT", {0, 0, 640, 720}, false));
  const auto added = changes.take();
  ASSERT_TRUE(added);
  EXPECT_THAT(added->added, ElementsAre(left));
  EXPECT_THAT(added->removed, IsEmpty());
  // This also drains what is left of the addition, so that the next take gets the removal.
  EXPECT_THAT(settle(), testing::Each(Change{}));

  ASSERT_TRUE(randr->deleteMonitor("ORVA-LEFT"));
  const auto removed = changes.take();
  ASSERT_TRUE(removed);
  EXPECT_THAT(removed->added, IsEmpty());
  EXPECT_THAT(removed->removed, ElementsAre(left));
  EXPECT_THAT(settle(), testing::Each(Change{}));
}

TEST_F(DisplayChanges, NothingIsReportedAfterCancel) {
  queue->sync([&] { source->cancel(); });
  ASSERT_TRUE(randr->changePhysicalSize());
  // The 500 ms cover both inboxes, so the failures need only a look.
  EXPECT_FALSE(changes.take(500ms));
  EXPECT_FALSE(failures.take(0ms));
}

TEST_F(DisplayChanges, ASourceWhoseServerIsGoneSaysSoOnceAsLost) {
  // The control connection closes first, while its server still runs.
  randr.reset();
  server.reset();
  const auto failure = failures.take();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, X11Error::Kind::connectionLost);
  EXPECT_FALSE(failures.take(300ms));
  EXPECT_FALSE(changes.take(0ms));
}

TEST(DisplayChangeSourceWithoutServer, FailsToOpenAsNoDisplay) {
  auto opened = DisplayChangeSource::open(":64999");
  ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
  EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::noDisplay);
}

}  // namespace
}  // namespace orva::x11
