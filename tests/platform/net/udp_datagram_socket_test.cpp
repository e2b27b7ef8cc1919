#include "platform/net/udp_datagram_socket.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "platform/net/system_host_resolver.h"

namespace orva::net {
namespace {

using namespace std::chrono_literals;

struct Heard {
  Endpoint from;
  Bytes datagram;
};

// A socket on loopback with what it hears collected for the test thread.
class Ear {
 public:
  Ear(SerialQueueRef queue, UdpParameters parameters) {
    auto opened = UdpDatagramSocket::open(queue, parameters);
    if (auto* error = std::get_if<NetError>(&opened)) {
      ADD_FAILURE() << "could not open: " << error->description;
      return;
    }
    socket = std::get<std::shared_ptr<UdpDatagramSocket>>(opened);
    queue->sync([this] {
      socket->setReceiver([this](const Endpoint& from, ByteView datagram) {
        std::lock_guard guard(lock_);
        heard_.push_back({from, Bytes(datagram.begin(), datagram.end())});
        arrived_.notify_all();
      });
    });
  }

  // Nothing is heard once the ear is gone.
  ~Ear() {
    if (socket) socket->queue()->sync([this] { socket->close(); });
  }
  Ear(const Ear&) = delete;
  Ear& operator=(const Ear&) = delete;

  std::optional<Heard> next(std::chrono::milliseconds patience = 5s) {
    std::unique_lock guard(lock_);
    if (!arrived_.wait_for(guard, patience, [this] { return !heard_.empty(); })) {
      return std::nullopt;
    }
    auto first = heard_.front();
    heard_.erase(heard_.begin());
    return first;
  }

  std::uint16_t port() const { return socket->localEndpoint()->port; }

  std::shared_ptr<UdpDatagramSocket> socket;

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Heard> heard_;
};

std::optional<NetError> sendAndWait(const std::shared_ptr<UdpDatagramSocket>& socket,
                                    const Endpoint& to, Bytes datagram) {
  std::promise<std::optional<NetError>> done;
  socket->queue()->async([&] {
    socket->send(to, std::move(datagram),
                 [&](const std::optional<NetError>& error) { done.set_value(error); });
  });
  return done.get_future().get();
}

class UdpDatagramSocketTest : public testing::Test {
 protected:
  SerialQueueRef queue = SerialQueue::make("test.udp", SerialQueue::QoS::utility);
};

TEST_F(UdpDatagramSocketTest, SendsAndPassesOnDatagramsWithTheirSender) {
  Ear a(queue, {});
  Ear b(queue, {});
  ASSERT_TRUE(a.socket && b.socket);
  EXPECT_EQ(a.socket->localEndpoint()->host, "0.0.0.0");
  EXPECT_NE(a.port(), 0);

  EXPECT_EQ(sendAndWait(a.socket, {"127.0.0.1", b.port()}, {1, 2, 3}), std::nullopt);
  const auto heard = b.next();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->datagram, (Bytes{1, 2, 3}));
  EXPECT_EQ(heard->from, (Endpoint{"127.0.0.1", a.port()}));
}

TEST_F(UdpDatagramSocketTest, ALargeDatagramArrivesWhole) {
  Ear a(queue, {});
  Ear b(queue, {});
  Bytes large(60000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(sendAndWait(a.socket, {"127.0.0.1", b.port()}, large), std::nullopt);
  const auto heard = b.next();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->datagram, large);
}

// The punch listener and a probe's socket may hold the one local port together.
TEST_F(UdpDatagramSocketTest, ReusingTheLocalEndpointLetsASecondSocketBindThePort) {
  Ear first(queue, {.reuseLocalEndpoint = true});
  ASSERT_TRUE(first.socket);
  auto second =
      UdpDatagramSocket::open(queue, {.localPort = first.port(), .reuseLocalEndpoint = true});
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<UdpDatagramSocket>>(second));

  auto refused = UdpDatagramSocket::open(queue, {.localPort = first.port()});
  ASSERT_TRUE(std::holds_alternative<NetError>(refused));
  EXPECT_EQ(std::get<NetError>(refused).code, EADDRINUSE);
}

TEST_F(UdpDatagramSocketTest, AnIPv6SocketReachesIPv4PeersAndSeesThemAsIPv4) {
  Ear v6(queue, {.version = IpVersion::v6});
  Ear v4(queue, {});
  ASSERT_TRUE(v6.socket && v4.socket);
  EXPECT_EQ(v6.socket->localEndpoint()->host, "::");
  EXPECT_EQ(sendAndWait(v6.socket, {"127.0.0.1", v4.port()}, {9}), std::nullopt);
  ASSERT_TRUE(v4.next().has_value());
  EXPECT_EQ(sendAndWait(v4.socket, {"127.0.0.1", v6.port()}, {8}), std::nullopt);
  const auto heard = v6.next();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->from.host, "127.0.0.1");
}

struct BadTargetCase {
  const char* name;
  IpVersion version;
  std::string host;
  int code;
};

class UdpDatagramSocketBadTarget : public UdpDatagramSocketTest,
                                   public testing::WithParamInterface<BadTargetCase> {};

TEST_P(UdpDatagramSocketBadTarget, FailsTheSendOnTheQueue) {
  Ear ear(queue, {.version = GetParam().version});
  const auto error = sendAndWait(ear.socket, {GetParam().host, 9}, {1});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, NetError::Kind::system);
  EXPECT_EQ(error->code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UdpDatagramSocketBadTarget,
    testing::Values(BadTargetCase{"HostName", IpVersion::v4, "stun.example", EINVAL},
                    BadTargetCase{"Empty", IpVersion::v4, "", EINVAL},
                    BadTargetCase{"IPv6OnAnIPv4Socket", IpVersion::v4, "::1", EAFNOSUPPORT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdpDatagramSocketTest, AfterCloseNothingIsHeardAndSendsFail) {
  Ear a(queue, {});
  Ear b(queue, {});
  queue->sync([&] { b.socket->close(); });
  EXPECT_TRUE(sendAndWait(a.socket, {"127.0.0.1", b.port()}, {1}) == std::nullopt);
  EXPECT_FALSE(b.next(200ms).has_value());
  const auto error = sendAndWait(b.socket, {"127.0.0.1", a.port()}, {1});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, EBADF);
}

TEST_F(UdpDatagramSocketTest, TheLastReferenceGoingClosesThePort) {
  auto opened = UdpDatagramSocket::open(queue, {});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<UdpDatagramSocket>>(opened));
  const auto port = std::get<std::shared_ptr<UdpDatagramSocket>>(opened)->localEndpoint()->port;
  opened = NetError{};
  queue->sync([] {});  // the close runs on the queue
  auto again = UdpDatagramSocket::open(queue, {.localPort = port});
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<UdpDatagramSocket>>(again));
}

TEST(SystemHostResolver, AnswersOnTheCallersQueueNeverInsideTheCall) {
  const auto queue = SerialQueue::make("test.resolve", SerialQueue::QoS::utility);
  SystemHostResolver resolver;
  for (const std::string host : {"192.0.2.7", "localhost"}) {
    std::promise<std::optional<std::string>> answer;
    // Both outlive the call: the answer comes on the queue after the call's frame is gone.
    bool returned = false;
    bool answeredInside = false;
    queue->sync([&] {
      resolver.resolveIPv4(host, queue, [&](std::optional<std::string> address) {
        answeredInside = !returned;
        EXPECT_TRUE(queue->isCurrent());
        answer.set_value(address);
      });
      returned = true;
    });
    EXPECT_EQ(answer.get_future().get(), host == "localhost" ? "127.0.0.1" : host);
    EXPECT_FALSE(answeredInside);
  }
}

}  // namespace
}  // namespace orva::net
