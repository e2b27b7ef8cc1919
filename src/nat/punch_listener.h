#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/certified_key.h"
#include "platform/net/connection.h"
#include "platform/net/datagram_port.h"
#include "platform/net/listener.h"

namespace orva {

// The QUIC listener a punch door or punch test opens on a fresh UDP port, as they use it: its
// state, the connections it hands over (not yet started), and its socket lent out as a datagram
// port for the STUN probe and the punches. Every handler runs on the queue it was started on.
class PunchListener {
 public:
  using StateHandler = net::Listener::StateHandler;
  using ConnectionHandler = net::Listener::ConnectionHandler;

  virtual ~PunchListener() = default;

  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void setNewConnectionHandler(ConnectionHandler handler) = 0;
  virtual void start(SerialQueueRef queue) = 0;
  virtual void cancel() = 0;
  // The bound port once ready.
  virtual std::optional<std::uint16_t> port() const = 0;
  // The socket's datagram port once ready; on the queue.
  virtual net::DatagramPortRef datagramPort() const = 0;
};

using PunchListenerRef = std::shared_ptr<PunchListener>;

// Makes a listener on any free port that presents `identity`; nothing when it cannot be made.
using PunchListenerMaker = std::function<PunchListenerRef(const net::CertifiedKeyRef& identity)>;

// Cancels a listener and the connections it handed over on `queue`, whose they are. Work posted
// to a queue still runs after the queue object has gone, so an owner that goes away on any
// thread can leave them this way.
inline void cancelOnQueue(const SerialQueueRef& queue, PunchListenerRef listener,
                          std::vector<net::ConnectionRef> connections) {
  if (!listener && connections.empty()) return;
  queue->async([listener = std::move(listener), connections = std::move(connections)] {
    for (const auto& connection : connections) connection->cancel();
    if (listener) listener->cancel();
  });
}

}  // namespace orva
