#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loopback.h"
#include "platform/dispatch/clock.h"
#include "platform/net/quic_connection.h"
#include "platform/net/quic_listener.h"
#include "test_identity.h"

namespace orva::test {

inline constexpr const char* kDoorProtocol = "orva/11";

// QUIC parameters with the door's protocol and the given flow-control windows (connection and
// each stream direction alike), for a server presenting `identity` or a client (none).
net::QuicParameters quicParameters(net::CertifiedKeyRef identity, std::uint64_t window,
                                   std::vector<std::string> protocols = {kDoorProtocol});

// A QUIC listener on a queue of its own, handing its connections to the test. The connections
// run on the listener's queue, as they must.
class QuicLoopbackListener {
 public:
  enum class Arrivals {
    handedToTest,   // the test takes each one and starts it, or not
    startedAtOnce,  // started as they come, as a door does, for a client that waits for ready
  };

  explicit QuicLoopbackListener(net::QuicParameters parameters,
                                std::shared_ptr<Clock> clock = systemClock(),
                                Arrivals arrivals = Arrivals::handedToTest);
  ~QuicLoopbackListener();

  // The port once ready; fails the test when the listener reports something else.
  std::uint16_t waitReady();
  // The next connection, started on the listener's queue and watched.
  std::shared_ptr<WatchedConnection> nextConnection();
  // The next connection as the listener handed it over (handedToTest only).
  net::ConnectionRef nextUnstarted();
  void cancel();

  SerialQueueRef queue;
  std::shared_ptr<net::QuicListener> listener;
  ListenerReports states;
  Inbox<net::ConnectionRef> connections{/*keepHistory=*/false};
  Inbox<std::shared_ptr<WatchedConnection>> started{/*keepHistory=*/false};

 private:
  const Arrivals arrivals_;
};

// A client of ours on a queue of its own, pinning `pinnedKey`.
std::unique_ptr<WatchedConnection> connectQuicClient(std::uint16_t port,
                                                     net::QuicParameters parameters,
                                                     Bytes pinnedKey,
                                                     std::shared_ptr<Clock> clock = systemClock());

// The same on a queue the test keeps, shared with other clients.
std::unique_ptr<WatchedConnection> connectQuicClientOn(SerialQueueRef queue, std::uint16_t port,
                                                       net::QuicParameters parameters,
                                                       Bytes pinnedKey);

net::QuicConnection& quicOf(WatchedConnection& watched);

// A plain UDP socket on loopback, for datagrams that are not QUIC.
class UdpPeer {
 public:
  UdpPeer();
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  void sendTo(std::uint16_t port, ByteView datagram);
  // What is waiting in the socket right now, without waiting for more.
  std::vector<Bytes> pending();
  struct Datagram {
    net::Endpoint from;
    Bytes bytes;
    int trafficClass = 0;  // the IP header's TOS byte
  };
  // The next datagram within the event wait.
  std::optional<Datagram> next();
  std::uint16_t port() const;

 private:
  int socket_ = -1;
};

}  // namespace orva::test
