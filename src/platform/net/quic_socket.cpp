#include "platform/net/quic_socket.h"

#include <arpa/inet.h>
#include <ngtcp2/ngtcp2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/net/socket_options.h"
#include "platform/net/stun_datagram.h"

namespace orva::net {
namespace {

// The phone's punches (and our own, which may come back through a NAT that hairpins) reach this
// socket too. They carry no QUIC: read as a short-header packet, one would be taken for a packet of
// an unknown connection.
constexpr std::string_view kPunchDatagram = "orva-punch";

// Datagrams read in one turn of the queue before other work of the queue gets its go.
constexpr int kDatagramsPerTurn = 64;
// Larger than any datagram a peer may send us (QUIC allows 65,527 bytes of UDP payload).
constexpr std::size_t kDatagramBuffer = 65'536;
// How often a connection that ended answers its peer's late packets with its close.
constexpr int kLingeringAnswers = 3;
// UDP has no flow control of its own: a burst that finds the socket's buffer full is lost, and
// the sender slows down for it. Room for a whole congestion window keeps bursts whole; the system
// caps it at its own maximum.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

bool isPunch(ByteView datagram) { return textOf(datagram) == kPunchDatagram; }

std::string keyOf(ByteView connectionID) { return std::string(textOf(connectionID)); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

}  // namespace

std::variant<std::shared_ptr<QuicSocket>, NetError> QuicSocket::open(SerialQueueRef queue,
                                                                     std::uint16_t port,
                                                                     bool interactiveVideo) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError(errno);
  auto fail = [fd](int code) {
    ::close(fd);
    return systemError(code);
  };
  const int trafficClass = kInteractiveVideoTrafficClass;
  if (interactiveVideo &&
      setsockopt(fd, IPPROTO_IP, IP_TOS, &trafficClass, sizeof trafficClass) != 0) {
    return fail(errno);
  }
  // Best effort: the default buffer works too, only with more loss under load.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return fail(errno);
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return fail(errno);

  asio::error_code error;
  asio::ip::udp::socket socket(queue->context());
  socket.assign(asio::ip::udp::v4(), fd, error);
  if (error) return fail(error.value());
  return std::shared_ptr<QuicSocket>(new QuicSocket(std::move(queue), std::move(socket), local));
}

QuicSocket::QuicSocket(SerialQueueRef queue, asio::ip::udp::socket socket, const sockaddr_in& local)
    : queue_(std::move(queue)),
      socket_(std::move(socket)),
      local_(local),
      buffer_(kDatagramBuffer) {}

QuicSocket::~QuicSocket() {
  if (queue_->isCurrent()) return;
  // The socket belongs to the queue's loop: it is closed there, never beside a wait in flight.
  queue_->async([socket = std::make_shared<asio::ip::udp::socket>(std::move(*socket_))] {});
}

std::optional<Endpoint> QuicSocket::localEndpoint() const { return endpointOf(local_); }

Endpoint QuicSocket::endpointOf(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

std::optional<sockaddr_in> QuicSocket::addressOf(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  if (inet_pton(AF_INET, endpoint.host.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

// ---- Reading ----

void QuicSocket::startReading() {
  if (reading_) return;
  reading_ = true;
  waitForDatagrams();
}

void QuicSocket::waitForDatagrams() {
  socket_->async_wait(asio::socket_base::wait_read,
                      [weak = weak_from_this()](const asio::error_code& error) {
                        auto self = weak.lock();
                        if (self && !error) self->readDatagrams();
                      });
}

void QuicSocket::readDatagrams() {
  std::vector<std::shared_ptr<QuicPacketReceiver>> touched;
  bool drained = false;
  for (int turn = 0; turn < kDatagramsPerTurn; ++turn) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(socket_->native_handle(), buffer_.data(), buffer_.size(),
                                   MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
      if (errno == EINTR) continue;
      drained = true;  // nothing more waiting (or an error a datagram socket may ignore)
      break;
    }
    if (static_cast<std::size_t>(got) > buffer_.size() || from.sin_family != AF_INET) continue;
    dispatch(ByteView(buffer_.data(), static_cast<std::size_t>(got)), from, touched);
  }
  for (std::size_t i = 0; i < touched.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = touched[j] == touched[i];
    if (!seen) touched[i]->packetsRead();
  }
  if (drained) {
    waitForDatagrams();
  } else {
    queue_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->readDatagrams();
    });
  }
}

void QuicSocket::dispatch(ByteView datagram, const sockaddr_in& from,
                          std::vector<std::shared_ptr<QuicPacketReceiver>>& touched) {
  if (looksLikeStun(datagram)) {
    if (receiver_) receiver_(endpointOf(from), datagram);
    return;
  }
  if (isPunch(datagram)) return;
  ngtcp2_version_cid header{};
  if (ngtcp2_pkt_decode_version_cid(&header, datagram.data(), datagram.size(),
                                    kQuicConnectionIDLength) != 0) {
    return;  // not QUIC, or a version we do not speak
  }
  const auto found = routes_.find(keyOf({header.dcid, header.dcidlen}));
  if (found == routes_.end()) {
    constexpr std::uint8_t kLongHeader = 0x80;
    if (newPeer_ && (datagram[0] & kLongHeader) != 0) newPeer_(datagram, from);
    return;
  }
  if (auto* lingering = std::get_if<Lingering>(&found->second)) {
    answerLingering(*lingering);
    return;
  }
  if (auto receiver = std::get<std::weak_ptr<QuicPacketReceiver>>(found->second).lock()) {
    touched.push_back(receiver);
    receiver->packetArrived(datagram, from);
  }
}

void QuicSocket::answerLingering(Lingering& lingering) {
  if (lingering.closePacket.empty() || lingering.answersLeft == 0) return;
  --lingering.answersLeft;
  sendPacket(lingering.peer, lingering.closePacket);
}

// ---- Routes ----

void QuicSocket::route(ByteView connectionID, std::weak_ptr<QuicPacketReceiver> receiver) {
  routes_[keyOf(connectionID)] = std::move(receiver);
}

void QuicSocket::unroute(ByteView connectionID) { routes_.erase(keyOf(connectionID)); }

void QuicSocket::unrouteIfGone(ByteView connectionID) {
  const auto found = routes_.find(keyOf(connectionID));
  if (found == routes_.end()) return;
  const auto* receiver = std::get_if<std::weak_ptr<QuicPacketReceiver>>(&found->second);
  if (receiver != nullptr && receiver->expired()) routes_.erase(found);
}

void QuicSocket::linger(const std::vector<Bytes>& connectionIDs, Bytes closePacket,
                        const sockaddr_in& peer, Duration period) {
  const std::uint64_t generation = ++lingerGeneration_;
  std::vector<std::string> keys;
  for (const auto& id : connectionIDs) {
    keys.push_back(keyOf(id));
    routes_[keys.back()] = Lingering{closePacket, peer, kLingeringAnswers, generation};
  }
  // The timer does not keep the socket: once nobody uses it, it closes, and there is no one
  // left to be confused by a late packet.
  queue_->asyncAfter(period, [weak = weak_from_this(), keys = std::move(keys), generation] {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& key : keys) {
      const auto found = self->routes_.find(key);
      if (found == self->routes_.end()) continue;
      const auto* lingering = std::get_if<Lingering>(&found->second);
      if (lingering != nullptr && lingering->generation == generation) self->routes_.erase(found);
    }
  });
}

// ---- Writing ----

QuicSocket::SendResult QuicSocket::sendPacket(const sockaddr_in& to, ByteView packet) {
  while (true) {
    const ssize_t sent =
        ::sendto(socket_->native_handle(), packet.data(), packet.size(),
                 MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0) return SendResult::sent;
    if (errno == EINTR) continue;
    return wouldBlock(errno) ? SendResult::wouldBlock : SendResult::sent;
  }
}

void QuicSocket::whenWritable(std::weak_ptr<QuicPacketReceiver> receiver) {
  waitingWriters_.push_back(std::move(receiver));
  waitUntilWritable();
}

void QuicSocket::waitUntilWritable() {
  if (waitingWritable_) return;
  waitingWritable_ = true;
  socket_->async_wait(asio::socket_base::wait_write,
                      [weak = weak_from_this()](const asio::error_code& error) {
                        auto self = weak.lock();
                        if (self && !error) self->writable();
                      });
}

void QuicSocket::writable() {
  waitingWritable_ = false;
  if (!flushPortSends()) return;
  auto writers = std::exchange(waitingWriters_, {});
  for (const auto& weak : writers) {
    if (auto writer = weak.lock()) writer->socketWritable();
  }
}

void QuicSocket::send(const Endpoint& to, Bytes datagram, SendCompletion completion) {
  const auto address = addressOf(to);
  if (!address) {
    NetError notAnAddress = systemError(EINVAL);
    notAnAddress.description = "not an IPv4 address: " + to.host;
    queue_->async([completion = std::move(completion), notAnAddress] {
      if (completion) completion(notAnAddress);
    });
    return;
  }
  portSends_.push_back({*address, std::move(datagram), std::move(completion)});
  if (portSends_.size() == 1) flushPortSends();
}

// False while the socket is still full.
bool QuicSocket::flushPortSends() {
  while (!portSends_.empty()) {
    PortSend& next = portSends_.front();
    const ssize_t sent = ::sendto(socket_->native_handle(), next.datagram.data(),
                                  next.datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&next.to), sizeof next.to);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && wouldBlock(errno)) {
      waitUntilWritable();
      return false;
    }
    std::optional<NetError> error;
    if (sent < 0) error = systemError(errno);
    PortSend done = std::move(next);
    portSends_.pop_front();
    // Told on a turn of its own: the prober may send again from its completion.
    queue_->async([completion = std::move(done.completion), error] {
      if (completion) completion(error);
    });
  }
  return true;
}

}  // namespace orva::net
