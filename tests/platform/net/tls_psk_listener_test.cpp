#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"

namespace orva::net {
namespace {

using namespace std::chrono_literals;
using test::keyOf;
using test::LoopbackListener;
using test::parametersWith;
using testing::ElementsAre;
using testing::Pair;

PreSharedKey offeredKey() { return {"qba-d:0123456789abcdef0123456789abcdef", keyOf(5)}; }

TlsPskParameters withReuse(bool reuse) {
  auto parameters = parametersWith({offeredKey()});
  parameters.reuseLocalAddress = reuse;
  return parameters;
}

TEST(TlsPskListener, AskedForAnyPortItGetsARealOneAndAcceptsThere) {
  LoopbackListener listener(parametersWith({offeredKey()}));
  const auto port = listener.waitReady();
  EXPECT_NE(port, 0);
  auto client = test::connectClient(port, offeredKey());
  auto server = listener.nextConnection();
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->waitReady());
}

// The descriptors of this process that listen on `port`.
std::vector<int> listeningSocketsOn(std::uint16_t port) {
  std::vector<int> found;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    if (ntohs(address.sin6_port) == port) found.push_back(fd);
  }
  return found;
}

TEST(TlsPskListener, ItsSocketIsNotHandedToProgramsTheHostStarts) {
  LoopbackListener listener(parametersWith({offeredKey()}));
  const auto port = listener.waitReady();
  const auto sockets = listeningSocketsOn(port);
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_TRUE(fcntl(sockets.front(), F_GETFD) & FD_CLOEXEC);
  auto client = test::connectClient(port, offeredKey());
  auto server = listener.nextConnection();
  ASSERT_TRUE(server);
}

TEST(TlsPskListener, IsNotReadyAndHasNoPortBeforeItIsBound) {
  auto listener = TlsPskListener::make(parametersWith({offeredKey()}), std::nullopt);
  ASSERT_TRUE(listener);
  EXPECT_FALSE(listener->port());
}

// Whoever holds a port keeps it: the keyed listener moves on after failures instead of sharing.
TEST(TlsPskListener, BindingAPortAnotherListenerHoldsFailsWithTheSystemError) {
  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "with address reuse" : "without address reuse");
    LoopbackListener first(withReuse(reuse));
    const auto port = first.waitReady();
    LoopbackListener second(withReuse(reuse), port);
    const auto report = second.states.take();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->first, ListenerState::failed);
    ASSERT_TRUE(report->second);
    EXPECT_EQ(report->second->kind, NetError::Kind::system);
    EXPECT_EQ(report->second->code, EADDRINUSE);
    EXPECT_FALSE(second.listener->port());
  }
}

TEST(TlsPskListener, BindingAPortAPlainIpv4SocketListensOnFails) {
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t length = sizeof address;
  getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);

  LoopbackListener listener(withReuse(true), ntohs(address.sin_port));
  const auto report = listener.states.take();
  ::close(other);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->first, ListenerState::failed);
  ASSERT_TRUE(report->second);
  EXPECT_EQ(report->second->code, EADDRINUSE);
}

// What address reuse is for: a new listener takes over the port of the one before it while that
// one's connections still live.
TEST(TlsPskListener, WithAddressReuseANewListenerTakesThePortOfACancelledOne) {
  std::uint16_t port = 0;
  std::unique_ptr<test::WatchedConnection> client;
  std::unique_ptr<test::WatchedConnection> server;
  {
    LoopbackListener old(withReuse(true));
    port = old.waitReady();
    client = test::connectClient(port, offeredKey());
    server = old.nextConnection();
    ASSERT_TRUE(server && server->waitReady());
  }
  LoopbackListener without(withReuse(false), port);
  const auto refused = without.states.take();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, ListenerState::failed);

  LoopbackListener with(withReuse(true), port);
  EXPECT_EQ(with.waitReady(), port);
}

// One IPv6 socket takes both families; an IPv4 peer is reported as plain IPv4.
TEST(TlsPskListener, AcceptsBothFamiliesAndReportsEachPeerInItsOwnForm) {
  LoopbackListener listener(parametersWith({offeredKey()}));
  const auto port = listener.waitReady();
  for (const std::string host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    auto client = test::connectClient(port, offeredKey(), host);
    auto server = listener.nextConnection();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitReady());
    const auto remote = server->connection->remoteEndpoint();
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->host, host);
  }
}

TEST(TlsPskListener, CancelReportsCancelledOnceAndClosesThePort) {
  LoopbackListener listener(parametersWith({offeredKey()}));
  const auto port = listener.waitReady();
  listener.cancel();
  listener.cancel();
  listener.queue->sync([] {});
  EXPECT_EQ(listener.states.take()->first, ListenerState::cancelled);
  EXPECT_FALSE(listener.states.take(0ms));
  EXPECT_FALSE(listener.listener->port());
  EXPECT_LT(test::connectTcp(port), 0);
}

TEST(TlsPskListener, AFailedListenerStillReportsItsCancel) {
  LoopbackListener first(parametersWith({offeredKey()}));
  LoopbackListener second(parametersWith({offeredKey()}), first.waitReady());
  EXPECT_EQ(second.states.take()->first, ListenerState::failed);
  second.cancel();
  EXPECT_EQ(second.states.take()->first, ListenerState::cancelled);
}

TEST(TlsPskListener, CancelledBeforeStartSaysSoOnceStarted) {
  auto listener = TlsPskListener::make(parametersWith({offeredKey()}), std::nullopt);
  test::Inbox<ListenerState> states;
  listener->setStateHandler([&](ListenerState state, const auto&) { states.push(state); });
  listener->cancel();
  auto queue = SerialQueue::make("qba.test.listener");
  listener->start(queue);
  EXPECT_EQ(states.take(), ListenerState::cancelled);
  queue->sync([] {});
  EXPECT_FALSE(states.take(0ms));
  EXPECT_FALSE(listener->port());
}

// ---- Advertising ----

// Keeps every publish call and lets the test play the mDNS daemon's registration events.
class FakePublishers final : public mdns::ServicePublisherFactory {
 public:
  using Publish = std::pair<std::optional<ServiceDescription>, std::uint16_t>;

  std::unique_ptr<mdns::ServicePublisher> makePublisher(QueueRef queue) override {
    auto publisher = std::make_unique<Publisher>(*this);
    std::lock_guard lock(lock_);
    queue_ = std::move(queue);
    ++made_;
    return publisher;
  }

  std::vector<Publish> publishes() const {
    std::lock_guard lock(lock_);
    return publishes_;
  }

  int made() const {
    std::lock_guard lock(lock_);
    return made_;
  }

  // Delivers an event on the publisher's queue, as the real one would, and waits for it.
  void registration(ServiceRegistration event) {
    QueueRef queue;
    {
      std::lock_guard lock(lock_);
      queue = queue_;
    }
    queue->sync([&] {
      if (handler_) handler_(event);
    });
  }

 private:
  class Publisher final : public mdns::ServicePublisher {
   public:
    explicit Publisher(FakePublishers& owner) : owner_(owner) {}
    void setRegistrationHandler(RegistrationHandler handler) override {
      owner_.handler_ = std::move(handler);
    }
    void publish(std::optional<ServiceDescription> service, std::uint16_t port) override {
      std::lock_guard lock(owner_.lock_);
      owner_.publishes_.push_back({std::move(service), port});
    }

   private:
    FakePublishers& owner_;
  };

  mutable std::mutex lock_;
  QueueRef queue_;
  int made_ = 0;
  std::vector<Publish> publishes_;
  mdns::ServicePublisher::RegistrationHandler handler_;  // touched on the publisher's queue
};

ServiceDescription hostService() {
  return {"Studio desk", "_qbadesk._tcp", "", {{"id", "host-1"}, {"v", "10"}}};
}

class TlsPskListenerService : public testing::Test {
 protected:
  std::shared_ptr<FakePublishers> publishers = std::make_shared<FakePublishers>();
};

TEST_F(TlsPskListenerService, IsPublishedOnTheBoundPortOnceReadyAndWithdrawnOnCancel) {
  auto listener = TlsPskListener::make(parametersWith({offeredKey()}), std::nullopt, publishers);
  test::Inbox<ListenerState> states;
  listener->setStateHandler([&](ListenerState state, const auto&) { states.push(state); });
  listener->setService(hostService());
  auto queue = SerialQueue::make("qba.test.listener");
  listener->start(queue);
  ASSERT_EQ(states.take(), ListenerState::ready);
  const auto port = *listener->port();
  EXPECT_THAT(publishers->publishes(), ElementsAre(Pair(hostService(), port)));

  queue->sync([&] { listener->cancel(); });
  EXPECT_THAT(publishers->publishes(),
              ElementsAre(Pair(hostService(), port), Pair(std::nullopt, port)));
  EXPECT_EQ(states.take(), ListenerState::cancelled);
}

TEST_F(TlsPskListenerService, SettingNoneWithdrawsItAndSettingItAgainRegistersItAnew) {
  LoopbackListener listener(parametersWith({offeredKey()}), std::nullopt, publishers);
  const auto port = listener.waitReady();
  EXPECT_TRUE(publishers->publishes().empty());  // nothing to advertise yet

  listener.queue->sync([&] { listener.listener->setService(hostService()); });
  listener.queue->sync([&] { listener.listener->setService(std::nullopt); });
  listener.queue->sync([&] { listener.listener->setService(hostService()); });
  EXPECT_THAT(
      publishers->publishes(),
      ElementsAre(Pair(hostService(), port), Pair(std::nullopt, port), Pair(hostService(), port)));
  EXPECT_EQ(publishers->made(), 1);
}

TEST_F(TlsPskListenerService, RegistrationEventsReachTheOwnerUntilTheListenerIsCancelled) {
  LoopbackListener listener(parametersWith({offeredKey()}), std::nullopt, publishers);
  test::Inbox<ServiceRegistration> events;
  listener.queue->sync([&] {
    listener.listener->setServiceRegistrationHandler(
        [&](ServiceRegistration event) { events.push(event); });
    listener.listener->setService(hostService());
  });
  listener.waitReady();

  publishers->registration(ServiceRegistration::added);
  publishers->registration(ServiceRegistration::removed);
  listener.cancel();
  publishers->registration(ServiceRegistration::added);
  EXPECT_THAT(events.history(),
              ElementsAre(ServiceRegistration::added, ServiceRegistration::removed));
}

TEST_F(TlsPskListenerService, AFailedListenerAdvertisesNothing) {
  LoopbackListener first(parametersWith({offeredKey()}));
  auto listener =
      TlsPskListener::make(parametersWith({offeredKey()}), first.waitReady(), publishers);
  test::Inbox<ListenerState> states;
  listener->setStateHandler([&](ListenerState state, const auto&) { states.push(state); });
  listener->setService(hostService());
  auto queue = SerialQueue::make("qba.test.listener");
  listener->start(queue);
  EXPECT_EQ(states.take(), ListenerState::failed);
  EXPECT_TRUE(publishers->publishes().empty());
  queue->sync([&] { listener->cancel(); });
  EXPECT_EQ(states.take(), ListenerState::cancelled);
  EXPECT_TRUE(publishers->publishes().empty());
}

}  // namespace
}  // namespace orva::net
