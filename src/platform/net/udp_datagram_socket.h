#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/datagram_port.h"
#include "platform/net/udp_parameters.h"

namespace orva::net {

// A plain UDP socket as a datagram port: it passes every datagram it reads on to the receiver.
// The socket is made on the thread that opens it (so in that thread's network namespace) and
// read on the queue; it closes when the last reference goes or on close().
class UdpDatagramSocket final : public DatagramPort,
                                public std::enable_shared_from_this<UdpDatagramSocket> {
 public:
  using Opened = std::variant<std::shared_ptr<UdpDatagramSocket>, NetError>;

  // Bound and reading, or the system's error when the socket could not be made or bound.
  static Opened open(SerialQueueRef queue, const UdpParameters& parameters);

  ~UdpDatagramSocket() override;
  UdpDatagramSocket(const UdpDatagramSocket&) = delete;
  UdpDatagramSocket& operator=(const UdpDatagramSocket&) = delete;

  SerialQueueRef queue() const override { return queue_; }
  // To an IPv4 address (an IPv6 socket sends it IPv4-mapped) or, on an IPv6 socket, an IPv6
  // address. A host that is no address text fails with EINVAL.
  void send(const Endpoint& to, Bytes datagram, SendCompletion completion) override;
  void setReceiver(Receiver receiver) override;
  std::optional<Endpoint> localEndpoint() const override { return local_; }

  // Stops reading and sending; on the queue. Sends after it fail with EBADF.
  void close();

 private:
  struct Core;

  UdpDatagramSocket(SerialQueueRef queue, std::shared_ptr<Core> core, Endpoint local);

  const SerialQueueRef queue_;
  const std::shared_ptr<Core> core_;
  const Endpoint local_;
};

}  // namespace orva::net
