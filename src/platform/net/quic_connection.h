#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/connection_gate.h"
#include "platform/net/quic_parameters.h"
#include "platform/net/quic_receive_buffer.h"
#include "platform/net/quic_send_queue.h"
#include "platform/net/quic_socket.h"

struct ngtcp2_conn;

namespace orva::net {

class QuicServerIdentity;
class QuicTlsSession;

// A QUIC connection carrying one bidirectional stream, which is the connection's byte stream:
// the client opens it, and the server learns of it from its first bytes (the phone speaks first,
// so a server's sends wait for them). An orderly close by the peer ends the stream as a TLS
// close_notify does: what arrived can still be read, then receives come back empty and sends
// fail; the state stays ready until the owner cancels. ngtcp2 runs the protocol;
// this class feeds it the packets its socket routes here and the time of its queue's clock (so a
// test's virtual time drives its idle and loss timers), writes what it gives back, and turns the
// stream into receives of exactly n bytes and sends in order.
//
// Once started, the handlers and completions run on the connection's queue; `send`, `cancel`,
// `receive` and the accessors may be called from any thread. A connection a listener hands over
// runs on the listener's queue and must be started there.
class QuicConnection final : public Connection,
                             public QuicPacketReceiver,
                             public std::enable_shared_from_this<QuicConnection> {
 public:
  // A connection opened by a client's first packet (a valid QUIC v1 Initial), which arrived on
  // `socket`. Its handshake starts when it is started.
  static std::shared_ptr<QuicConnection> accepted(
      std::shared_ptr<QuicSocket> socket, std::shared_ptr<const QuicServerIdentity> identity,
      const QuicParameters& parameters, ByteView firstPacket, const sockaddr_in& from);
  // A client connection (what a phone does): once started on a queue it opens a socket of its own
  // and connects to `endpoint`, an IPv4 address. It accepts only a server certificate whose public
  // key (SubjectPublicKeyInfo DER) is `pinnedServerKey`.
  static std::shared_ptr<QuicConnection> connect(Endpoint endpoint, QuicParameters parameters,
                                                 Bytes pinnedServerKey);

  ~QuicConnection() override;

  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  void start(SerialQueueRef queue) override;
  ConnectionState state() const override { return gate_.state(); }
  void receive(std::size_t length, ReceiveCompletion completion) override;
  void send(SendBuffer bytes, SendCompletion completion) override;
  void cancel() override;
  std::optional<std::string> pskIdentity() const override { return std::nullopt; }
  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override;
  std::optional<Endpoint> remoteEndpoint() const override { return remote_; }

  // What the peer announced in its transport parameters, once ready.
  std::optional<QuicTransportValues> peerTransportValues() const;
  // The local UDP port, once started (a client's socket is its own).
  std::optional<std::uint16_t> localPort() const;

  // From the socket, on the queue.
  void packetArrived(ByteView packet, const sockaddr_in& from) override;
  void packetsRead() override;
  void socketWritable() override;

 private:
  enum class Role { server, client };
  struct Callbacks;  // ngtcp2's callbacks, which reach the private parts

  using Incoming = ConnectionGate::Receive;

  // The first packet's header, kept until the connection is started.
  struct ClientHello {
    Bytes originalDestination;  // the id the client made up for its first packet
    Bytes clientSource;         // the client's own id
    std::uint32_t version = 0;
  };

  QuicConnection(Role role, QuicParameters parameters);

  // Queue steps.
  void begin();
  bool openServer();
  bool openClient();
  bool adoptConnection(int made, ByteView ownID);
  bool makeTlsSession();
  void readPacket(ByteView packet, const sockaddr_in& from);
  void afterReading();
  void becomeReady();
  void beginReceive(Incoming incoming);
  void completeReceiveIfPossible();
  void giveCredit();
  void takeSends();
  void writePackets();
  void completeSends(std::vector<QuicSendQueue::Completion>& done);
  void armTimer();
  void timerFired();
  Bytes goodbye();
  void closeWithError(int libraryError);
  void closeByPeer();
  void finish(ConnectionState end, std::optional<NetError> error, Bytes closePacket = {});
  void retireIDs(Bytes closePacket);
  void endCancelledBeforeStart();
  void routeID(ByteView id);
  bool finished() const;
  NetError endError() const;
  void report(ConnectionState state, const std::optional<NetError>& error);
  std::uint64_t now() const;
  template <class Result, class Read>
  std::optional<Result> onQueue(const Read& read) const;

  const Role role_;
  const QuicParameters parameters_;
  std::optional<Endpoint> remote_;
  Bytes pinnedServerKey_;
  std::shared_ptr<const QuicServerIdentity> identity_;
  std::optional<ClientHello> clientHello_;

  ConnectionGate gate_;

  // Queue only.
  SerialQueueRef queue_;
  std::shared_ptr<QuicSocket> socket_;
  sockaddr_in peer_{};
  std::deque<Bytes> heldPackets_;  // arrived before start
  ngtcp2_conn* connection_ = nullptr;
  std::unique_ptr<QuicTlsSession> tls_;
  std::vector<Bytes> routedIDs_;
  StateHandler stateHandler_;
  std::int64_t streamID_ = -1;
  bool handshakeCompleted_ = false;
  bool streamBlocked_ = false;
  bool peerEnded_ = false;               // the stream's end arrived, or the peer closed in order
  bool peerClosed_ = false;              // nothing more may be sent
  std::optional<NetError> peerFailure_;  // what a callback learnt of the peer's failure
  QuicReceiveBuffer received_;
  std::uint64_t taken_ = 0;     // stream bytes receives have taken
  std::uint64_t credited_ = 0;  // stream bytes given back to the peer's window
  QuicSendQueue sends_;
  std::optional<Incoming> incoming_;
  Bytes packet_;
  std::optional<std::pair<sockaddr_in, Bytes>> blockedPacket_;  // waits for the socket
  WorkItemRef timer_;
  std::uint64_t timerDeadline_ = 0;
};

}  // namespace orva::net
