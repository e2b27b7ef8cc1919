// The local listener's advertisement and the local-network watch together, over the real
// avahi-daemon that scripts/test runs in a network namespace of its own. mDNS events arrive in
// real time; the watch's own timers run on the virtual clock.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/mdns/avahi_browser_factory.h"
#include "platform/mdns/avahi_publisher_factory.h"
#include "platform/net/tls_psk_listener.h"
#include "protocol/keyed_listener.h"
#include "protocol/local_network_watch.h"
#include "protocol/qba_security.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

// Polls `condition` on `queue` until it holds or the time runs out.
template <class Condition>
bool eventually(const QueueRef& queue, Condition condition, std::chrono::seconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (queue->sync(condition)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string uniqueHostID() { return QBASecurity::randomID(); }

// The real listener factory, remembering what it made so the test can tell that nothing is kept
// alive once the listener has stopped.
class RecordingListenerFactory final : public net::ListenerFactory {
 public:
  net::ListenerRef makeListener(const net::TlsPskParameters& parameters,
                                std::optional<std::uint16_t> port) override {
    auto listener = real_.makeListener(parameters, port);
    made.push_back(listener);
    return listener;
  }
  std::vector<std::weak_ptr<net::Listener>> made;

 private:
  net::TlsPskListenerFactory real_{std::make_shared<mdns::AvahiPublisherFactory>()};
};

class LocalNetworkOverMdns : public testing::Test {
 protected:
  void SetUp() override {
    server->sync([&] {
      lan = KeyedListener::make("lan", server, factory);
      lan->service = net::ServiceDescription{"orva test " + advertisedID.substr(0, 8),
                                             std::string(LocalNetworkWatch::kServiceType),
                                             "",
                                             {{"id", advertisedID}, {"v", "10"}}};
      lan->onReady = [this](std::uint16_t, bool, bool) { ready = true; };
      lan->start();
    });
    ASSERT_TRUE(eventually(server, [&] { return ready.load(); })) << listenerLog();
  }

  // What the listener and the watch said, for a failure's output.
  std::string listenerLog() const {
    return testing::PrintToString(log.messages(LogCategory::listener));
  }

  void TearDown() override {
    main->sync([&] { watch.reset(); });
    server->sync([&] {
      lan->stop();
      lan.reset();
    });
    clock->settle();
    for (const auto& listener : factory->made) {
      EXPECT_TRUE(listener.expired())
          << "a stopped listener is still held " << listener.use_count();
    }
  }

  void startWatch(const std::string& hostID) {
    main->sync([&] {
      watch = LocalNetworkWatch::make(hostID, main, std::make_shared<mdns::AvahiBrowserFactory>());
      // The owner's wiring: the watch asks the server to register the local name again.
      watch->onNotAdvertised = [this] {
        ++advertiseRequests;
        server->async([this] { lan->advertiseAgain(); });
      };
      watch->start();
      watch->setListening(true);
    });
  }

  test::LogCapture log;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef main = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  SerialQueueRef server = SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<RecordingListenerFactory> factory = std::make_shared<RecordingListenerFactory>();
  std::string advertisedID = uniqueHostID();
  KeyedListenerRef lan;
  LocalNetworkWatchRef watch;
  std::atomic<bool> ready = false;
  std::atomic<int> advertiseRequests = 0;
};

TEST_F(LocalNetworkOverMdns, TheWatchFindsTheListenersOwnAdvertisementWithItsTxtRecord) {
  startWatch(advertisedID);
  ASSERT_TRUE(eventually(main, [&] { return watch->check().ownServiceSeen; })) << listenerLog();
  EXPECT_EQ(main->sync([&] { return watch->check().browse; }), LocalNetworkCheck::Browse::allowed);

  clock->advance(60s);  // every look finds the name: nothing to register again
  EXPECT_EQ(advertiseRequests.load(), 0);
  EXPECT_THAT(log.messages(LogCategory::listener),
              testing::AllOf(testing::Contains("local network: allowed"),
                             testing::Contains("local network: own name seen")));
}

TEST_F(LocalNetworkOverMdns, AnUnseenNameIsRegisteredAgainTwiceAtMost) {
  startWatch(uniqueHostID());  // an id nobody advertises
  ASSERT_TRUE(eventually(main, [&] {
    return watch->check().browse == LocalNetworkCheck::Browse::allowed;
  })) << listenerLog();

  clock->advance(LocalNetworkWatch::kAdvertiseLook);
  EXPECT_EQ(advertiseRequests.load(), 1);
  clock->advance(LocalNetworkWatch::kAdvertiseLook);
  EXPECT_EQ(advertiseRequests.load(), 2);
  clock->advance(10min);
  EXPECT_EQ(advertiseRequests.load(), 2);

  const auto messages = log.messages(LogCategory::listener);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "local network: own name not seen: registering again"),
            2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "lan registering its name again"), 2);
}

}  // namespace
}  // namespace orva
