#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/endpoint.h"
#include "platform/net/net_error.h"

namespace orva::net {

// The sending side of one UDP socket and the datagrams its owner passes on. The owner reads the
// socket: a plain UDP socket passes on everything, the punch listener keeps the QUIC packets and
// passes on STUN answers. Sharing one socket this way is what keeps a STUN probe, the punches and
// the QUIC door on the same local port. Every call and callback runs on `queue()`.
class DatagramPort {
 public:
  using Receiver = std::function<void(const Endpoint& from, ByteView datagram)>;
  using SendCompletion = std::function<void(const std::optional<NetError>& error)>;

  virtual ~DatagramPort() = default;

  virtual SerialQueueRef queue() const = 0;
  // Sends one datagram to an IPv4 address and port; the completion runs on the queue.
  virtual void send(const Endpoint& to, Bytes datagram, SendCompletion completion) = 0;
  // Replaces whoever hears the passed-on datagrams; nullptr stops passing them on.
  virtual void setReceiver(Receiver receiver) = 0;
  // The bound address and port, once bound.
  virtual std::optional<Endpoint> localEndpoint() const = 0;
};

using DatagramPortRef = std::shared_ptr<DatagramPort>;

}  // namespace orva::net
