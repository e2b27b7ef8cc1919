#include "quic_loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::test {

net::QuicParameters quicParameters(net::CertifiedKeyRef identity, std::uint64_t window,
                                   std::vector<std::string> protocols) {
  net::QuicParameters parameters;
  parameters.applicationProtocols = std::move(protocols);
  parameters.identity = std::move(identity);
  parameters.initialMaxData = window;
  parameters.initialMaxStreamDataBidiLocal = window;
  parameters.initialMaxStreamDataBidiRemote = window;
  parameters.initialMaxStreamDataUni = window;
  return parameters;
}

QuicLoopbackListener::QuicLoopbackListener(net::QuicParameters parameters,
                                           std::shared_ptr<Clock> clock, Arrivals arrivals)
    : queue(
          SerialQueue::make("qba.test.door", SerialQueue::QoS::userInteractive, std::move(clock))),
      arrivals_(arrivals) {
  listener = net::QuicListener::make(parameters, std::nullopt);
  if (!listener) {
    ADD_FAILURE() << "the listener refused its identity";
    return;
  }
  listener->setStateHandler(
      [this](net::ListenerState state, const std::optional<net::NetError>& error) {
        states.push({state, error});
      });
  listener->setNewConnectionHandler([this](net::ConnectionRef connection) {
    if (arrivals_ == Arrivals::handedToTest) {
      connections.push(std::move(connection));
    } else {
      started.push(std::make_shared<WatchedConnection>(std::move(connection), queue));
    }
  });
  listener->start(queue);
}

QuicLoopbackListener::~QuicLoopbackListener() {
  if (!listener) return;
  queue->sync([this] {
    listener->cancel();
    listener->setStateHandler(nullptr);
    listener->setNewConnectionHandler(nullptr);
  });
  listener.reset();
  // Connections never taken end here, on the queue they belong to.
  while (auto left = connections.take(std::chrono::milliseconds(0))) (*left)->cancel();
  while (auto left = started.take(std::chrono::milliseconds(0))) left->reset();
  queue->sync([] {});
}

std::uint16_t QuicLoopbackListener::waitReady() { return portWhenReady(states, *listener); }

std::shared_ptr<WatchedConnection> QuicLoopbackListener::nextConnection() {
  if (arrivals_ == Arrivals::startedAtOnce) {
    auto taken = started.take();
    if (!taken) ADD_FAILURE() << "no connection accepted";
    return taken.value_or(nullptr);
  }
  auto connection = nextUnstarted();
  if (!connection) return nullptr;
  return std::make_shared<WatchedConnection>(connection, queue, /*ownsQueue=*/false);
}

net::ConnectionRef QuicLoopbackListener::nextUnstarted() { return takeAccepted(connections); }

void QuicLoopbackListener::cancel() {
  queue->sync([this] { listener->cancel(); });
}

std::unique_ptr<WatchedConnection> connectQuicClient(std::uint16_t port,
                                                     net::QuicParameters parameters,
                                                     Bytes pinnedKey,
                                                     std::shared_ptr<Clock> clock) {
  auto connection = net::QuicConnection::connect(net::Endpoint{"127.0.0.1", port},
                                                 std::move(parameters), std::move(pinnedKey));
  auto queue =
      SerialQueue::make("qba.test.phone", SerialQueue::QoS::userInteractive, std::move(clock));
  return std::make_unique<WatchedConnection>(connection, std::move(queue), /*ownsQueue=*/true);
}

std::unique_ptr<WatchedConnection> connectQuicClientOn(SerialQueueRef queue, std::uint16_t port,
                                                       net::QuicParameters parameters,
                                                       Bytes pinnedKey) {
  auto connection = net::QuicConnection::connect(net::Endpoint{"127.0.0.1", port},
                                                 std::move(parameters), std::move(pinnedKey));
  return std::make_unique<WatchedConnection>(connection, std::move(queue), /*ownsQueue=*/false);
}

net::QuicConnection& quicOf(WatchedConnection& watched) {
  return static_cast<net::QuicConnection&>(*watched.connection);
}

UdpPeer::UdpPeer() {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ADD_FAILURE() << "no UDP socket on loopback";
  }
  const int on = 1;
  setsockopt(socket_, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
}

UdpPeer::~UdpPeer() {
  if (socket_ >= 0) ::close(socket_);
}

void UdpPeer::sendTo(std::uint16_t port, ByteView datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto sent = ::sendto(socket_, datagram.data(), datagram.size(), 0,
                             reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_EQ(sent, static_cast<ssize_t>(datagram.size()));
}

std::vector<Bytes> UdpPeer::pending() {
  std::vector<Bytes> datagrams;
  Bytes buffer(65536);
  while (true) {
    const auto got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) return datagrams;
    datagrams.emplace_back(buffer.begin(), buffer.begin() + got);
  }
}

std::optional<UdpPeer::Datagram> UdpPeer::next() {
  pollfd entry{socket_, POLLIN, 0};
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kEventWait);
  if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
  Bytes buffer(65536);
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const auto got = ::recvmsg(socket_, &message, 0);
  if (got < 0) return std::nullopt;
  Datagram datagram;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_TOS) {
      datagram.trafficClass = *reinterpret_cast<const unsigned char*>(CMSG_DATA(header));
    }
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  datagram.from = net::Endpoint{text, ntohs(from.sin_port)};
  buffer.resize(static_cast<std::size_t>(got));
  datagram.bytes = std::move(buffer);
  return datagram;
}

std::uint16_t UdpPeer::port() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

}  // namespace orva::test
