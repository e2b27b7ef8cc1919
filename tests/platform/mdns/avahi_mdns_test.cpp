#include <avahi-common/error.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "mdns_test_support.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/mdns/avahi_browser_factory.h"
#include "platform/mdns/avahi_host_name.h"
#include "platform/mdns/avahi_publisher_factory.h"
#include "private_mdns_daemon.h"
#include "support/temp_dir.h"

namespace orva::mdns {
namespace {

using net::ServiceRegistration;
using test::WatchedBrowser;
using test::WatchedPublisher;
using testing::ElementsAre;
using namespace std::chrono_literals;

constexpr const char* kType = "_qbadesk._tcp";
constexpr std::uint16_t kPort = 47800;

net::ServiceDescription hostService(const std::string& name, const std::string& id,
                                    const std::string& version = "10") {
  return {.name = name, .type = kType, .domain = "", .txt = {{"id", id}, {"v", version}}};
}

// Publishing and browsing through the avahi-daemon of the test services, whose system bus this
// process is pointed at. Other tests may publish the same type there: each test looks only at
// the names it made.
class AvahiMdns : public testing::Test {
 protected:
  void SetUp() override {
    // Without the test services these clients would reach the machine's own daemon and announce
    // test services on a real network.
    ASSERT_NE(std::getenv("ORVA_MDNS_NETNS"), nullptr)
        << "start the test services first: source scripts/lib/services.sh; start_test_services";
  }

  SerialQueueRef queue = SerialQueue::make("orva.test.mdns");
  AvahiPublisherFactory publishers;
  AvahiBrowserFactory browsers;
};

TEST_F(AvahiMdns, APublishedServiceIsFoundWithItsTxtRecordAndHandlersRunOnTheirQueue) {
  const auto name = test::uniqueName();
  const auto id = test::randomId();
  WatchedPublisher publisher(publishers, queue);
  WatchedBrowser browser(browsers, kType, queue);

  publisher.publisher().publish(hostService(name, id), kPort);

  ASSERT_TRUE(publisher.waitForReport(1, ServiceRegistration::added));
  ASSERT_TRUE(browser.waitForService(name, {{"id", id}, {"v", "10"}}));
  const auto log = browser.log().get();
  EXPECT_EQ(log.states.front(), BrowserState::ready);
  const BrowseResult* found = test::findService(log.results, name);
  EXPECT_EQ(found->type, kType);
  EXPECT_EQ(found->domain, "local");
  EXPECT_EQ(log.offQueue, 0);
  EXPECT_EQ(publisher.log().get().offQueue, 0);
}

TEST_F(AvahiMdns, WithdrawingRemovesTheServiceAndPublishingAgainRegistersItAnew) {
  const auto name = test::uniqueName();
  const auto id = test::randomId();
  WatchedPublisher publisher(publishers, queue);
  WatchedBrowser browser(browsers, kType, queue);

  publisher.publisher().publish(hostService(name, id), kPort);
  ASSERT_TRUE(publisher.waitForReport(1, ServiceRegistration::added));
  ASSERT_TRUE(browser.waitForService(name, {{"id", id}, {"v", "10"}}));

  publisher.publisher().publish(std::nullopt, kPort);
  ASSERT_TRUE(publisher.waitForReport(2, ServiceRegistration::removed));
  ASSERT_TRUE(browser.waitUntilGone(name));

  publisher.publisher().publish(hostService(name, id), kPort);
  ASSERT_TRUE(publisher.waitForReport(3, ServiceRegistration::added));
  ASSERT_TRUE(browser.waitForService(name, {{"id", id}, {"v", "10"}}));

  // Publishing while published withdraws and registers again, with what is given now.
  publisher.publisher().publish(hostService(name, id, "11"), kPort);
  ASSERT_TRUE(publisher.waitForReport(5, ServiceRegistration::added));
  EXPECT_THAT(publisher.log().get().events,
              ElementsAre(ServiceRegistration::added, ServiceRegistration::removed,
                          ServiceRegistration::added, ServiceRegistration::removed,
                          ServiceRegistration::added));
  EXPECT_TRUE(browser.waitForService(name, {{"id", id}, {"v", "11"}}));
}

TEST_F(AvahiMdns, WithdrawingANameNeverRegisteredReportsNothing) {
  const auto name = test::uniqueName();
  WatchedPublisher publisher(publishers, queue);
  WatchedPublisher witness(publishers, queue);

  publisher.publisher().publish(std::nullopt, kPort);
  // The witness's report comes after anything the first publisher could have posted.
  witness.publisher().publish(hostService(name, test::randomId()), kPort);
  ASSERT_TRUE(witness.waitForReport(1, ServiceRegistration::added));
  queue->sync([] {});
  EXPECT_TRUE(publisher.log().get().events.empty());
}

TEST_F(AvahiMdns, ASecondPublisherOfATakenNameGetsTheNextNameAndBothAreFound) {
  const auto name = test::uniqueName();
  const auto firstId = test::randomId();
  const auto secondId = test::randomId();
  WatchedPublisher first(publishers, queue);
  WatchedPublisher second(publishers, queue);
  WatchedBrowser browser(browsers, kType, queue);

  first.publisher().publish(hostService(name, firstId), kPort);
  ASSERT_TRUE(first.waitForReport(1, ServiceRegistration::added));
  second.publisher().publish(hostService(name, secondId), kPort + 1);
  ASSERT_TRUE(second.waitForReport(1, ServiceRegistration::added));

  EXPECT_TRUE(browser.waitForService(name, {{"id", firstId}, {"v", "10"}}));
  EXPECT_TRUE(browser.waitForService(name + " #2", {{"id", secondId}, {"v", "10"}}));
}

TEST_F(AvahiMdns, DroppingThePublisherWithdrawsItsService) {
  const auto name = test::uniqueName();
  const auto id = test::randomId();
  WatchedPublisher publisher(publishers, queue);
  WatchedBrowser browser(browsers, kType, queue);
  publisher.publisher().publish(hostService(name, id), kPort);
  ASSERT_TRUE(browser.waitForService(name, {{"id", id}, {"v", "10"}}));

  publisher.destroy();

  EXPECT_TRUE(browser.waitUntilGone(name));
}

TEST_F(AvahiMdns, NothingButTheCancelledStateArrivesAfterCancel) {
  const auto name = test::uniqueName();
  const auto id = test::randomId();
  const auto later = test::uniqueName();
  const auto laterId = test::randomId();
  WatchedPublisher publisher(publishers, queue);
  WatchedPublisher another(publishers, queue);
  // On a queue of its own, so it can be watched while the browser's queue is held.
  WatchedBrowser witness(browsers, kType, SerialQueue::make("orva.test.mdns.witness"));

  // Cancelled from its first results that list the service, while its next delivery (the
  // resolved TXT record) is already waiting on the queue: the handler holds the queue until the
  // witness has seen the record, and a service published after it, too.
  test::Watched<test::BrowseLog> log;
  auto browser = browsers.makeBrowser(kType);
  browser->setStateHandler([&](BrowserState state, const std::optional<net::NetError>&) {
    log.update([&](test::BrowseLog& entry) {
      entry.states.push_back(state);
      ++entry.deliveries;
    });
  });
  browser->setResultsHandler([&](const std::vector<BrowseResult>& results) {
    log.update([&](test::BrowseLog& entry) {
      entry.results = results;
      ++entry.deliveries;
    });
    if (test::findService(results, name) == nullptr) return;
    EXPECT_TRUE(witness.waitForService(name, {{"id", id}, {"v", "10"}}));
    another.publisher().publish(hostService(later, laterId), kPort);
    EXPECT_TRUE(witness.waitForService(later, {{"id", laterId}, {"v", "10"}}));
    browser->cancel();
  });
  browser->start(queue);

  publisher.publisher().publish(hostService(name, id), kPort);
  ASSERT_TRUE(log.waitUntil([](const test::BrowseLog& entry) {
    return !entry.states.empty() && entry.states.back() == BrowserState::cancelled;
  }));
  const int deliveredByCancel = log.get().deliveries;

  // One more change, seen by the witness; the queue then has run everything posted before.
  publisher.publisher().publish(std::nullopt, kPort);
  ASSERT_TRUE(witness.waitUntilGone(name));
  queue->sync([] {});

  const auto seen = log.get();
  EXPECT_EQ(seen.deliveries, deliveredByCancel);
  EXPECT_THAT(seen.states, ElementsAre(BrowserState::ready, BrowserState::cancelled));
  EXPECT_TRUE(test::findService(seen.results, name)->txt.empty())
      << "the resolved record came after cancel";
  EXPECT_EQ(test::findService(seen.results, later), nullptr);
}

TEST_F(AvahiMdns, ABrowserForAnInvalidTypeFails) {
  WatchedBrowser browser(browsers, "not a service type", queue);

  ASSERT_TRUE(browser.waitForState(BrowserState::failed));
  const auto log = browser.log().get();
  ASSERT_TRUE(log.error.has_value());
  EXPECT_EQ(log.error->kind, net::NetError::Kind::dnsService);
  EXPECT_EQ(log.error->code, AVAHI_ERR_INVALID_SERVICE_TYPE);
  EXPECT_EQ(log.states, std::vector{BrowserState::failed});
}

constexpr const char* kFolderVariable = "ORVA_MDNS_TEST_FOLDER";

// Runs the current test again in a child process whose system bus is a socket in a folder of its
// own (given in kFolderVariable), where nothing listens until the child starts a bus there.
int runInChildWithABusOfItsOwn() {
  orva::test::TempDir folder;
  return test::runCurrentTestInChild(
      {{"DBUS_SYSTEM_BUS_ADDRESS", test::PrivateMdnsDaemon::busAddress(folder.path())},
       {kFolderVariable, folder.path().string()}});
}

// Browsers that cannot reach the daemon, each in a child process pointed at a bus of its own.
struct UnreachableCase {
  const char* what;
  bool busRuns;  // a bus answers, but no daemon is on it
};

class AvahiBrowserUnreachable : public testing::TestWithParam<UnreachableCase> {};

TEST_P(AvahiBrowserUnreachable, FailsWithTheDnsServiceKind) {
  if (!test::inChildRun()) {
    EXPECT_EQ(runInChildWithABusOfItsOwn(), 0);
    return;
  }
  test::PrivateMdnsDaemon bus(std::getenv(kFolderVariable));
  if (GetParam().busRuns) {
    ASSERT_TRUE(bus.startBus());
  }
  auto queue = SerialQueue::make("orva.test.mdns");
  AvahiBrowserFactory browsers;

  WatchedBrowser browser(browsers, kType, queue);

  ASSERT_TRUE(browser.waitForState(BrowserState::failed));
  const auto log = browser.log().get();
  EXPECT_EQ(log.states, std::vector{BrowserState::failed});
  ASSERT_TRUE(log.error.has_value());
  EXPECT_EQ(log.error->kind, net::NetError::Kind::dnsService);
  EXPECT_EQ(log.error->code, AVAHI_ERR_NO_DAEMON);
  EXPECT_EQ(log.error->description, avahi_strerror(AVAHI_ERR_NO_DAEMON));
}

INSTANTIATE_TEST_SUITE_P(Cases, AvahiBrowserUnreachable,
                         testing::Values(UnreachableCase{"NoBus", false},
                                         UnreachableCase{"BusWithoutDaemon", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The daemon starts after the service was published, stops, and starts again, in a child process
// with a bus and daemon of its own.
TEST(AvahiDaemonRestart, ThePublisherWaitsForTheDaemonAndRegistersAgainWhenItReturns) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running avahi-daemon in a namespace of its own needs root";
  }
  if (!test::inChildRun()) {
    EXPECT_EQ(runInChildWithABusOfItsOwn(), 0);
    return;
  }
  test::PrivateMdnsDaemon daemon(std::getenv(kFolderVariable));
  ASSERT_TRUE(daemon.startBus());
  auto queue = SerialQueue::make("orva.test.mdns");
  AvahiPublisherFactory publishers;
  AvahiBrowserFactory browsers;
  const auto name = test::uniqueName();
  const auto id = test::randomId();
  const std::map<std::string, std::string> txt{{"id", id}, {"v", "10"}};

  WatchedPublisher publisher(publishers, queue);
  publisher.publisher().publish(hostService(name, id), kPort);
  ASSERT_TRUE(daemon.startAvahi());
  ASSERT_TRUE(publisher.waitForReport(1, ServiceRegistration::added));
  WatchedBrowser before(browsers, kType, queue);
  ASSERT_TRUE(before.waitForService(name, txt));

  daemon.stopAvahi();
  ASSERT_TRUE(publisher.waitForReport(2, ServiceRegistration::removed));
  ASSERT_TRUE(before.waitForState(BrowserState::failed));
  EXPECT_EQ(before.log().get().error->code, AVAHI_ERR_DISCONNECTED);

  ASSERT_TRUE(daemon.startAvahi());
  ASSERT_TRUE(publisher.waitForReport(3, ServiceRegistration::added));
  WatchedBrowser after(browsers, kType, queue);
  EXPECT_TRUE(after.waitForService(name, txt));
}

// The daemon's name as it registers it, then as it is renamed, in a child process with a bus and
// daemon of its own.
TEST(AvahiHostNameTest, FollowsTheNameTheDaemonRegisters) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running avahi-daemon in a namespace of its own needs root";
  }
  if (!test::inChildRun()) {
    EXPECT_EQ(runInChildWithABusOfItsOwn(), 0);
    return;
  }
  test::PrivateMdnsDaemon daemon(std::getenv(kFolderVariable));
  ASSERT_TRUE(daemon.startBus());
  std::atomic<int> changes{0};
  AvahiHostName name([&] { ++changes; });
  EXPECT_EQ(name.current(), std::nullopt) << "no daemon yet";

  ASSERT_TRUE(daemon.startAvahi());
  const auto registered = [&](auto accepts) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto now = name.current(); now && accepts(*now)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  ASSERT_TRUE(registered([](const std::string& now) { return now.ends_with(".local"); }));
  const int changesBefore = changes.load();

  ASSERT_TRUE(daemon.runClient({"avahi-set-host-name", "orva-renamed"}));
  EXPECT_TRUE(registered([](const std::string& now) { return now == "orva-renamed.local"; }));
  EXPECT_GT(changes.load(), changesBefore);

  daemon.stopAvahi();
  EXPECT_TRUE([&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && name.current()) {
      std::this_thread::sleep_for(20ms);
    }
    return !name.current();
  }()) << "no name while no daemon runs";
}

constexpr auto kAnnouncementsOver = 5s;

// Two daemons on one link stand for two hosts. A name the other host already holds shows up as a
// collision while ours is being probed, and ours moves to the next free name.
TEST(AvahiNetworkCollision, ANameAnotherHostHoldsMovesOursToTheNextName) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running avahi-daemon in a namespace of its own needs root";
  }
  if (!test::inChildRun()) {
    EXPECT_EQ(runInChildWithABusOfItsOwn(), 0);
    return;
  }
  const std::filesystem::path folder = std::getenv(kFolderVariable);
  test::PrivateMdnsDaemon here(folder);
  test::PrivateMdnsDaemon otherHost(folder / "other-host");
  ASSERT_TRUE(here.startBus());
  ASSERT_TRUE(here.startAvahi());
  ASSERT_TRUE(here.waitUntilAvahiRuns());
  ASSERT_TRUE(otherHost.startBus());
  ASSERT_TRUE(otherHost.startAvahi(&here));
  ASSERT_TRUE(otherHost.waitUntilAvahiRuns());
  auto queue = SerialQueue::make("orva.test.mdns");
  AvahiPublisherFactory publishers;
  AvahiBrowserFactory browsers;
  const auto name = test::uniqueName();
  const auto ourId = test::randomId();
  const auto theirId = test::randomId();
  WatchedBrowser browser(browsers, kType, queue);
  ASSERT_TRUE(otherHost.runClient(
      {"avahi-publish", "--service", name, kType, "9", "id=" + theirId, "v=10"}));
  ASSERT_TRUE(browser.waitForService(name, {{"id", theirId}, {"v", "10"}}));
  // A daemon multicasts a new record three times in its first 3.5 s and answers no probe for a
  // record it multicast less than a second before, so a name that new would go undefended. No
  // event marks the end of that: this is the one wait on time itself.
  std::this_thread::sleep_for(kAnnouncementsOver);

  WatchedPublisher publisher(publishers, queue);
  publisher.publisher().publish(hostService(name, ourId), kPort);

  ASSERT_TRUE(publisher.waitForReport(1, ServiceRegistration::added));
  EXPECT_TRUE(browser.waitForService(name + " #2", {{"id", ourId}, {"v", "10"}}));
  EXPECT_EQ(test::findService(browser.log().get().results, name)->txt.at("id"), theirId);
}

}  // namespace
}  // namespace orva::mdns
