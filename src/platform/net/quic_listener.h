#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/datagram_port.h"
#include "platform/net/listener.h"
#include "platform/net/net_error.h"
#include "platform/net/quic_parameters.h"

namespace orva::net {

class QuicServerIdentity;
class QuicSocket;

// A QUIC listener on one IPv4 UDP socket, handing over a connection, not yet started, for each
// client that sends a first packet. Everything of the listener and of its connections runs on the
// queue it was started on, and its connections must be started there. The socket is lent out as
// a datagram port, so STUN probes and punches leave from the listener's own port.
//
// Cancelling stops the accepting only: the socket stays open while a connection it handed over,
// or a prober holding its port, still uses it.
class QuicListener final : public std::enable_shared_from_this<QuicListener> {
 public:
  using StateHandler = Listener::StateHandler;
  using ConnectionHandler = Listener::ConnectionHandler;

  // Listens on `port` (none: any free port) once started. Nothing when the TLS library does not
  // take the certificate and key.
  static std::shared_ptr<QuicListener> make(const QuicParameters& parameters,
                                            std::optional<std::uint16_t> port);

  ~QuicListener();
  QuicListener(const QuicListener&) = delete;
  QuicListener& operator=(const QuicListener&) = delete;

  // Set before start, or on the queue.
  void setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }
  void setNewConnectionHandler(ConnectionHandler handler) {
    connectionHandler_ = std::move(handler);
  }

  void start(SerialQueueRef queue);
  void cancel();

  // The bound port once ready. Any thread.
  std::optional<std::uint16_t> port() const;
  // The socket's datagram port once ready, none before and after cancel. On the queue.
  DatagramPortRef datagramPort() const;

 private:
  QuicListener(QuicParameters parameters, std::shared_ptr<const QuicServerIdentity> identity,
               std::optional<std::uint16_t> port);

  void bind();
  void accept(ByteView packet, const sockaddr_in& from);
  void report(ListenerState state, const std::optional<NetError>& error);

  const QuicParameters parameters_;
  const std::shared_ptr<const QuicServerIdentity> identity_;
  const std::optional<std::uint16_t> requestedPort_;

  // All on the queue once started.
  SerialQueueRef queue_;
  std::shared_ptr<QuicSocket> socket_;
  ListenerState state_ = ListenerState::setup;
  std::atomic<int> port_{-1};
  StateHandler stateHandler_;
  ConnectionHandler connectionHandler_;
};

}  // namespace orva::net
