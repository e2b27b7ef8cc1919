#pragma once

#include <netinet/in.h>

#include <asio/ip/udp.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/datagram_port.h"
#include "platform/net/net_error.h"

namespace orva::net {

// The length of every connection id this program gives out. Packets with a short header do not
// say how long their id is, so the socket can route them only when all its ids have one length.
inline constexpr std::size_t kQuicConnectionIDLength = 16;

// What the socket hands the connection a packet is meant for.
class QuicPacketReceiver {
 public:
  virtual ~QuicPacketReceiver() = default;
  virtual void packetArrived(ByteView packet, const sockaddr_in& from) = 0;
  // The end of a run of packets read in one go: time to answer them.
  virtual void packetsRead() = 0;
  // A send that would have blocked may go now.
  virtual void socketWritable() = 0;
};

// One IPv4 UDP socket carrying QUIC and, beside it, STUN: a listener's, shared by every connection
// it accepts, or a client connection's own. It reads the socket on its queue and passes each
// datagram on: STUN answers to the datagram port's receiver, punch datagrams nowhere, QUIC packets
// to the connection their destination connection id names, and a packet that could open a new
// connection to whoever accepts them. Everything but the datagram port's accessors runs on the
// queue. It lives as long as anyone holds it: the listener, each of its connections, or a prober.
class QuicSocket final : public DatagramPort, public std::enable_shared_from_this<QuicSocket> {
 public:
  using NewPeerHandler = std::function<void(ByteView packet, const sockaddr_in& from)>;
  enum class SendResult { sent, wouldBlock };

  // Binds 0.0.0.0:`port` (0: any free port) and reads it once started.
  static std::variant<std::shared_ptr<QuicSocket>, NetError> open(SerialQueueRef queue,
                                                                  std::uint16_t port,
                                                                  bool interactiveVideo);
  ~QuicSocket() override;

  // The datagram port: STUN probes and punches share the socket this way.
  SerialQueueRef queue() const override { return queue_; }
  void send(const Endpoint& to, Bytes datagram, SendCompletion completion) override;
  void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
  std::optional<Endpoint> localEndpoint() const override;

  void startReading();
  // Packets for no connection this socket knows that could open one; none drops them.
  void setNewPeerHandler(NewPeerHandler handler) { newPeer_ = std::move(handler); }

  void route(ByteView connectionID, std::weak_ptr<QuicPacketReceiver> receiver);
  void unroute(ByteView connectionID);
  // Drops a route whose connection has gone, and leaves one that a newer connection holds.
  void unrouteIfGone(ByteView connectionID);
  // Keeps the ids of a connection that has ended known for `period` (or while the socket lives,
  // if shorter), so that its peer's late packets open nothing: each is answered with
  // `closePacket` (a connection that closed) or dropped (one whose peer closed, or an empty
  // packet), a few times at most.
  void linger(const std::vector<Bytes>& connectionIDs, Bytes closePacket, const sockaddr_in& peer,
              Duration period);

  // One datagram out; a failure other than a full socket counts as a packet lost on the way.
  SendResult sendPacket(const sockaddr_in& to, ByteView packet);
  // Calls the receiver's socketWritable() once the socket takes datagrams again.
  void whenWritable(std::weak_ptr<QuicPacketReceiver> receiver);

  // An IPv4 address and port as the socket calls use it, and back.
  static std::optional<sockaddr_in> addressOf(const Endpoint& endpoint);
  static Endpoint endpointOf(const sockaddr_in& address);

  const sockaddr_in& localAddress() const { return local_; }
  std::uint16_t port() const { return ntohs(local_.sin_port); }

 private:
  struct Lingering {
    Bytes closePacket;
    sockaddr_in peer{};
    int answersLeft = 0;
    std::uint64_t generation = 0;
  };
  using Route = std::variant<std::weak_ptr<QuicPacketReceiver>, Lingering>;

  struct PortSend {
    sockaddr_in to{};
    Bytes datagram;
    SendCompletion completion;
  };

  QuicSocket(SerialQueueRef queue, asio::ip::udp::socket socket, const sockaddr_in& local);

  void waitForDatagrams();
  void readDatagrams();
  void dispatch(ByteView datagram, const sockaddr_in& from,
                std::vector<std::shared_ptr<QuicPacketReceiver>>& touched);
  void answerLingering(Lingering& lingering);
  void waitUntilWritable();
  void writable();
  bool flushPortSends();

  const SerialQueueRef queue_;
  std::optional<asio::ip::udp::socket> socket_;
  const sockaddr_in local_;

  Receiver receiver_;
  NewPeerHandler newPeer_;
  std::unordered_map<std::string, Route> routes_;
  std::uint64_t lingerGeneration_ = 0;
  std::vector<std::weak_ptr<QuicPacketReceiver>> waitingWriters_;
  std::deque<PortSend> portSends_;
  bool waitingWritable_ = false;
  bool reading_ = false;
  Bytes buffer_;
};

}  // namespace orva::net
