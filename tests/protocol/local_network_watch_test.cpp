/*
 * Drives LocalNetworkWatch on a serial queue whose time is a manual clock, over fake browsers that
 * a test steers by hand. A test reports a browser state or a list of results, settles the queue so
 * the watch has taken it in, then reads the outcome from check(), the recorded callbacks, the log
 * lines and the browsers made so far. Virtual time moves only when a test advances it, so a
 * deadline can be checked one millisecond early and again when it falls due.
 */
#include "protocol/local_network_watch.h"

#include <gmock/gmock.h>

#include "fake_service_browser.h"
#include "platform/dispatch/serial_queue.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The id the watch is made with. A result counts as this host's own only when the "id" in its TXT
// record equals it.
const std::string kHostID = "3f2a9c0d1e4b5a6978877665544332211";
const std::string kRegisteringAgain = "local network: own name not seen: registering again";

// Name, type and domain are the same in every result built here, so nothing but the TXT record can
// tell one host from another.
mdns::BrowseResult serviceWith(std::map<std::string, std::string> txt) {
  return {"Studio", "_qbadesk._tcp", "local", std::move(txt)};
}

const mdns::BrowseResult kOwn = serviceWith({{"id", kHostID}, {"v", "10"}});
const mdns::BrowseResult kOtherHost = serviceWith({{"id", "0000"}, {"v", "10"}});
const mdns::BrowseResult kNoID = serviceWith({{"v", "10"}});
const mdns::BrowseResult kNoTXT = serviceWith({});

// Kind and code stay fixed; the description is what a test varies, and the watch puts it into its
// log line when a browser fails.
net::NetError browserError(std::string description) {
  net::NetError error;
  error.kind = net::NetError::Kind::dnsService;
  error.code = -15;
  error.description = std::move(description);
  return error;
}

// The host controller's watch on a main queue that runs in virtual time, over browsers the test
// drives by hand.
class LocalNetworkWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    watch->onBlockedChanged = [this](bool blocked) { blockedReports.push_back(blocked); };
    watch->onNotAdvertised = [this] { ++notAdvertised; };
  }

  void TearDown() override {
    // Lets go of what holds the queue and lets the queue run what that posts, so the last hold on
    // the queue goes here and not on the queue's own thread after the test has ended.
    watch.reset();
    settle();
  }

  // Runs the work on the watch's queue and then settles, so whatever the work posted is done
  // before the next expectation. A bare report() on a browser does not settle; the test has to do
  // that itself.
  template <class F>
  void onMain(F&& work) {
    main->sync(std::forward<F>(work));
    settle();
  }

  void settle() { clock->settle(); }
  // The newest browser. After a retry or lookAgain() this is a different object, so a test that
  // still needs the replaced one must take its pointer beforehand.
  std::shared_ptr<test::FakeServiceBrowser> browser() const { return browsers->latest(); }
  LocalNetworkCheck check() {
    return main->sync([&] { return watch->check(); });
  }

  // Leaves browsing allowed and one "local network: allowed" line in the log, but no port: until
  // setListening(true) no look for the own name runs.
  void startReady() {
    onMain([&] { watch->start(); });
    browser()->report(mdns::BrowserState::ready);
    settle();
  }

  void show(std::vector<mdns::BrowseResult> results) {
    browser()->show(std::move(results));
    settle();
  }

  std::vector<std::string> lines() const { return logs.messages(LogCategory::listener); }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef main =
      SerialQueue::make("qba.test.main", SerialQueue::QoS::userInteractive, clock);
  std::shared_ptr<test::FakeServiceBrowserFactory> browsers =
      std::make_shared<test::FakeServiceBrowserFactory>();
  // Built from main and browsers, and main from clock, so these have to be declared above it:
  // members are initialised in the order of declaration.
  LocalNetworkWatchRef watch = LocalNetworkWatch::make(kHostID, main, browsers);

  // The callbacks write here. Members declared after the watch are destroyed before it, which is
  // why TearDown lets go of the watch first.
  std::vector<bool> blockedReports;
  int notAdvertised = 0;
  test::LogCapture logs;
};

TEST_F(LocalNetworkWatchTest, SeeingItsOwnServiceAllowsTheLocalNetworkAndAsksForNothing) {
  onMain([&] {
    watch->start();
    watch->start();  // a browser exists: nothing more
  });
  ASSERT_EQ(browsers->made().size(), 1u);
  EXPECT_EQ(browser()->type(), "_qbadesk._tcp");
  EXPECT_EQ(browser()->startCount(), 1);

  browser()->report(mdns::BrowserState::ready);
  onMain([&] { watch->setListening(true); });
  show({kNoTXT, kNoID, kOtherHost});  // none of these is this host
  EXPECT_FALSE(check().ownServiceSeen);
  show({kOtherHost, kOwn});
  show({kOwn});
  // Ten times the six seconds of a look, so one that ignored the sighting would have raised
  // notAdvertised by now.
  clock->advance(1min);

  EXPECT_EQ(check(), (LocalNetworkCheck{LocalNetworkCheck::Browse::allowed, true, 0}));
  EXPECT_THAT(lines(), ElementsAre("local network: allowed", "local network: own name seen"));
  EXPECT_THAT(blockedReports, IsEmpty());
  EXPECT_EQ(notAdvertised, 0);
}

TEST_F(LocalNetworkWatchTest, TheOwnServiceCountsAsAllowedEvenBeforeTheBrowserSaysReady) {
  onMain([&] { watch->start(); });
  show({kOwn});
  EXPECT_EQ(check().browse, LocalNetworkCheck::Browse::allowed);
  // The reverse of the usual order: the sighting comes first and itself brings the verdict, with
  // no ready from the browser.
  EXPECT_THAT(lines(), ElementsAre("local network: own name seen", "local network: allowed"));
}

// How the look for the own advertisement gets armed: by the listener's port after the browser is
// ready, or by the browser's ready after the port.
class LocalNetworkWatchArming : public LocalNetworkWatchTest,
                                public testing::WithParamInterface<bool> {};

TEST_P(LocalNetworkWatchArming, AsksForRegistrationSixAndTwelveSecondsLaterAndNeverAThirdTime) {
  const bool listeningFirst = GetParam();
  onMain([&] { watch->start(); });
  if (listeningFirst) onMain([&] { watch->setListening(true); });
  browser()->report(mdns::BrowserState::ready);
  show({kOtherHost});
  if (!listeningFirst) onMain([&] { watch->setListening(true); });

  // No virtual time has passed since the look was armed, so the requests are due at exactly 6 s
  // and 12 s in either order.
  clock->advance(6s - 1ms);
  EXPECT_EQ(notAdvertised, 0);
  clock->advance(1ms);
  EXPECT_EQ(notAdvertised, 1);
  clock->advance(6s - 1ms);
  EXPECT_EQ(notAdvertised, 1);
  clock->advance(1ms);
  EXPECT_EQ(notAdvertised, 2);

  // Neither a new port nor a browser that is ready again earns a third request.
  clock->advance(10min);
  onMain([&] { watch->setListening(true); });
  browser()->report(mdns::BrowserState::ready);
  clock->advance(10min);

  EXPECT_EQ(notAdvertised, 2);
  EXPECT_EQ(check().advertisedAgain, 2);
  EXPECT_THAT(lines(), ElementsAre("local network: allowed", kRegisteringAgain, kRegisteringAgain));
  EXPECT_EQ(clock->armedTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Order, LocalNetworkWatchArming, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ListeningFirst" : "ReadyFirst");
});

TEST_F(LocalNetworkWatchTest, NoLookWithoutAPortOrWhileBrowsingIsNotAllowed) {
  startReady();
  show({});
  clock->advance(1min);  // not listening
  EXPECT_EQ(notAdvertised, 0);

  browser()->report(mdns::BrowserState::waiting, browserError("no network"));
  settle();
  onMain([&] { watch->setListening(true); });
  clock->advance(1min);  // listening, but browsing is not known to work
  EXPECT_EQ(notAdvertised, 0);
  // No timer at all: the look was never armed, rather than armed and then ignored.
  EXPECT_EQ(clock->armedTimers(), 0u);
}

TEST_F(LocalNetworkWatchTest, LosingTheOwnServiceMakesALaterLookAskAgain) {
  startReady();
  onMain([&] { watch->setListening(true); });
  show({kOwn});
  clock->advance(6s);
  EXPECT_EQ(notAdvertised, 0);

  show({kOtherHost});
  EXPECT_FALSE(check().ownServiceSeen);
  // Follows the loss with no virtual time between, so the one request is due six seconds from
  // here.
  onMain([&] { watch->setListening(true); });
  clock->advance(6s);
  EXPECT_EQ(notAdvertised, 1);
}

TEST_F(LocalNetworkWatchTest, AFailedBrowserIsDroppedAndReplacedThirtySecondsLater) {
  startReady();
  browser()->report(mdns::BrowserState::failed, browserError("Daemon not running"));
  settle();
  const auto first = browsers->made().front();
  EXPECT_EQ(first->cancelCount(), 1);
  EXPECT_EQ(check().browse, LocalNetworkCheck::Browse::unknown);

  clock->advance(30s - 1ms);
  EXPECT_EQ(browsers->made().size(), 1u);
  clock->advance(1ms);
  // The failure came at 0 s, so the second browser appears at 30 s. It fails at once, and the
  // third follows at 60 s.
  ASSERT_EQ(browsers->made().size(), 2u);
  EXPECT_EQ(browser()->startCount(), 1);

  // Failing again brings another retry, and still no verdict of "blocked".
  browser()->report(mdns::BrowserState::failed, browserError("Daemon not running"));
  settle();
  clock->advance(30s);
  EXPECT_EQ(browsers->made().size(), 3u);

  EXPECT_THAT(blockedReports, IsEmpty());
  const std::string failedLine = "local network browse failed: Daemon not running; again in 30s";
  // The verdict is logged only when it changes. The second failure finds it already unknown, so it
  // adds its own line and no other.
  EXPECT_THAT(lines(), ElementsAre("local network: allowed", failedLine, "local network: unknown",
                                   failedLine));
}

TEST_F(LocalNetworkWatchTest, AWaitingBrowserStaysAndIsNotRetried) {
  startReady();
  browser()->report(mdns::BrowserState::waiting, browserError("no network"));
  settle();
  // An error that comes with waiting is no failure: the browser is kept, no retry is armed, and
  // only the verdict falls back to unknown.
  EXPECT_EQ(browser()->cancelCount(), 0);
  EXPECT_EQ(clock->armedTimers(), 0u);
  EXPECT_THAT(lines(), ElementsAre("local network: allowed", "local network: unknown"));

  browser()->report(mdns::BrowserState::ready);  // recovers by itself
  settle();
  EXPECT_EQ(check().browse, LocalNetworkCheck::Browse::allowed);
  EXPECT_EQ(browsers->made().size(), 1u);
}

TEST_F(LocalNetworkWatchTest, LookAgainCallsOffAPendingRetryAndBrowsesAtOnce) {
  startReady();
  browser()->report(mdns::BrowserState::failed, browserError("Daemon not running"));
  settle();
  clock->advance(10s);

  onMain([&] { watch->lookAgain(); });
  ASSERT_EQ(browsers->made().size(), 2u);
  EXPECT_EQ(browser()->startCount(), 1);
  EXPECT_EQ(clock->armedTimers(), 0u);  // the retry is called off, not merely made harmless
  // The called-off retry had 20 of its 30 seconds left; a minute goes well past that, and a third
  // browser would show here.
  clock->advance(1min);
  EXPECT_EQ(browsers->made().size(), 2u);
}

TEST_F(LocalNetworkWatchTest, LookAgainReplacesTheBrowserAndIgnoresTheOldOnesLateNews) {
  startReady();
  const auto old = browser();
  onMain([&] { watch->lookAgain(); });
  ASSERT_EQ(browsers->made().size(), 2u);
  EXPECT_EQ(old->cancelCount(), 1);
  EXPECT_EQ(check().browse, LocalNetworkCheck::Browse::allowed);  // known until the new one says

  old->show({kOwn});
  old->report(mdns::BrowserState::failed, browserError("late"));
  settle();
  // Had the old browser's news counted, its result would have set ownServiceSeen, and its failure
  // would have made the verdict unknown and armed a retry.
  EXPECT_EQ(check(), (LocalNetworkCheck{LocalNetworkCheck::Browse::allowed, false, 0}));
  EXPECT_EQ(clock->armedTimers(), 0u);
  EXPECT_THAT(lines(), ElementsAre("local network: allowed"));
}

}  // namespace
}  // namespace orva
