// The listener pair on its own: each listener offers its own keys and names its own entry, and
// nothing reaches an owner that is gone.
#include <gmock/gmock.h>

#include <memory>
#include <mutex>
#include <vector>

#include "core/server_listeners.h"
#include "fake_connection.h"
#include "fake_listener.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using test::FakeConnection;
using test::FakeListenerFactory;
using test::ManualClock;

// The owner: its keys name the listener that asks, and it keeps what arrives.
class Owner final : public ServerListeners::Delegate {
 public:
  std::vector<QBASecurity::PSK> localKeys() const override { return {{"local", Bytes(32, 1)}}; }
  std::vector<QBASecurity::PSK> internetKeys() const override {
    return {{"internet", Bytes(32, 2)}};
  }
  void connectionArrived(net::ConnectionRef, SessionEntry entry) override {
    std::lock_guard guard(lock);
    entries.push_back(entry);
  }
  void localListening(std::uint16_t port) override {
    std::lock_guard guard(lock);
    listening.push_back(port);
  }
  void localFailed(const std::string&) override {}
  void internetRecovered() override {}

  std::mutex lock;
  std::vector<SessionEntry> entries;
  std::vector<std::uint16_t> listening;
};

class ServerListenersTest : public testing::Test {
 protected:
  void SetUp() override {
    pair = ServerListeners::make(
        {
            .queue = queue,
            .settings = settings,
            .listeners = factory,
            .random16 = [] { return std::uint16_t{0x8000}; },
            .service = {},
        },
        owner);
  }
  void TearDown() override {
    pair.reset();
    clock->settle();
  }

  void onQueue(const std::function<void()>& work) {
    queue->sync(work);
    clock->settle();
  }
  std::shared_ptr<FakeConnection> connection() {
    auto made = std::make_shared<FakeConnection>(queue);
    made->setRemoteEndpoint({"192.168.1.40", 50000});
    return made;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<FakeListenerFactory> factory =
      std::make_shared<FakeListenerFactory>(nullptr, clock);
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  ServerListenersRef pair;
};

struct Way {
  const char* name;
  bool internet;
  const char* identity;
  SessionEntry entry;
};

class EachListener : public ServerListenersTest, public testing::WithParamInterface<Way> {
 protected:
  void start() {
    onQueue([&] {
      if (GetParam().internet) {
        pair->startInternet({});
      } else {
        pair->startLocal();
      }
    });
  }
};

TEST_P(EachListener, OffersItsOwnKeysAndNamesItsEntry) {
  start();
  ASSERT_EQ(factory->attemptCount(), 1u);
  const auto keys = factory->attempts().front().parameters.keys;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.front().identity, GetParam().identity);

  factory->latest()->connect(connection());
  clock->settle();
  std::lock_guard guard(owner->lock);
  EXPECT_THAT(owner->entries, testing::ElementsAre(GetParam().entry));
}

TEST_P(EachListener, TellsAnOwnerThatIsGoneNothing) {
  start();
  owner.reset();
  factory->latest()->connect(connection());
  factory->latest()->becomeReady(47800);
  clock->settle();
  onQueue([&] { pair->reload(); });
  EXPECT_TRUE(factory->attempts().back().parameters.keys.empty())
      << "a rebind without an owner offers no key";
}

INSTANTIATE_TEST_SUITE_P(Ways, EachListener,
                         testing::Values(Way{"Local", false, "local", SessionEntry::lan()},
                                         Way{"Internet", true, "internet", SessionEntry::wan()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The local port is kept only when it is the one asked for; the internet port whatever it is,
// since the router maps it.
TEST_F(ServerListenersTest, KeepsThePortsTheListenersSettleOn) {
  onQueue([&] { pair->startLocal(); });
  factory->latest()->becomeReady(47800);
  clock->settle();
  EXPECT_EQ(settings->integer(ServerListeners::kListenPortKey), 47800);
  {
    std::lock_guard guard(owner->lock);
    EXPECT_THAT(owner->listening, testing::ElementsAre(47800));
  }
  onQueue([&] { pair->startInternet({}); });
  factory->latest()->becomeReady(51000);
  clock->settle();
  EXPECT_EQ(settings->integer(ServerListeners::kWanPortKey), 51000);
  EXPECT_EQ(pair->reservedInternetPort(), 51000);
}

// Whoever started the internet listener hears the port it settled on, once it is ready.
TEST_F(ServerListenersTest, TellsTheInternetStarterItsPort) {
  std::vector<std::optional<std::uint16_t>> heard;
  onQueue([&] {
    pair->startInternet([&](std::optional<std::uint16_t> port) { heard.push_back(port); });
  });
  EXPECT_THAT(heard, testing::IsEmpty()) << "not before the listener is ready";
  factory->latest()->becomeReady(51000);
  clock->settle();
  EXPECT_THAT(heard, testing::ElementsAre(51000));
}

}  // namespace
}  // namespace orva
