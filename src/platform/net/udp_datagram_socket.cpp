#include "platform/net/udp_datagram_socket.h"

#include <fcntl.h>

#include <array>
#include <asio/ip/udp.hpp>
#include <cerrno>

#include "platform/net/socket_options.h"

namespace orva::net {
namespace {

constexpr std::size_t kLargestDatagram = 65536;

Endpoint endpointOf(const asio::ip::udp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return {address.to_string(), endpoint.port()};
}

// The address a datagram for `to` goes to on a socket of `protocol`; an errno value when there
// is none.
std::variant<asio::ip::udp::endpoint, int> targetOf(const Endpoint& to,
                                                    const asio::ip::udp& protocol) {
  asio::error_code error;
  auto address = asio::ip::make_address(to.host, error);
  if (error) return EINVAL;
  if (protocol == asio::ip::udp::v6() && address.is_v4()) {
    address = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4());
  } else if (protocol == asio::ip::udp::v4() && address.is_v6()) {
    return EAFNOSUPPORT;
  }
  return asio::ip::udp::endpoint(address, to.port);
}

// Errors the kernel reports on a UDP socket for an earlier datagram (an ICMP answer): the socket
// is still good.
bool leavesTheSocketUsable(const asio::error_code& error) {
  return error == asio::error::connection_refused || error == asio::error::host_unreachable ||
         error == asio::error::network_unreachable || error == asio::error::interrupted ||
         error == asio::error::would_block;
}

}  // namespace

// What the pending reads and sends keep alive: the socket closes on the queue, and an operation
// still under way finds its buffer and socket there until it has completed.
struct UdpDatagramSocket::Core : std::enable_shared_from_this<Core> {
  Core(asio::io_context& context, asio::ip::udp protocol) : protocol(protocol), socket(context) {}

  void read() {
    socket.async_receive_from(
        asio::buffer(buffer), sender,
        [self = shared_from_this()](const asio::error_code& error, std::size_t size) {
          self->received(error, size);
        });
  }

  void received(const asio::error_code& error, std::size_t size) {
    if (closed) return;
    if (!error && receiver) {
      const Receiver hearer = receiver;  // it may replace itself while it hears
      hearer(endpointOf(sender), ByteView(buffer.data(), size));
    }
    if (!closed && (!error || leavesTheSocketUsable(error))) read();
  }

  void close() {
    closed = true;
    receiver = nullptr;
    asio::error_code ignored;
    socket.close(ignored);
  }

  const asio::ip::udp protocol;
  asio::ip::udp::socket socket;
  std::array<std::uint8_t, kLargestDatagram> buffer{};
  asio::ip::udp::endpoint sender;
  Receiver receiver;
  bool closed = false;
};

UdpDatagramSocket::Opened UdpDatagramSocket::open(SerialQueueRef queue,
                                                  const UdpParameters& parameters) {
  const auto protocol =
      parameters.version == IpVersion::v4 ? asio::ip::udp::v4() : asio::ip::udp::v6();
  auto core = std::make_shared<Core>(queue->context(), protocol);
  asio::error_code error;
  core->socket.open(protocol, error);
  if (error) return systemError(error.value());
  // Programs the host starts must not inherit the socket and keep its port.
  if (::fcntl(core->socket.native_handle(), F_SETFD, FD_CLOEXEC) != 0) return systemError(errno);
  if (protocol == asio::ip::udp::v6()) core->socket.set_option(asio::ip::v6_only(false), error);
  if (!error && parameters.reuseLocalEndpoint) {
    core->socket.set_option(asio::socket_base::reuse_address(true), error);
  }
  if (!error) core->socket.bind(asio::ip::udp::endpoint(protocol, parameters.localPort), error);
  if (error) return systemError(error.value());
  const auto bound = core->socket.local_endpoint(error);
  if (error) return systemError(error.value());

  std::shared_ptr<UdpDatagramSocket> socket(new UdpDatagramSocket(queue, core, endpointOf(bound)));
  queue->async([core] {
    if (!core->closed) core->read();
  });
  return socket;
}

UdpDatagramSocket::UdpDatagramSocket(SerialQueueRef queue, std::shared_ptr<Core> core,
                                     Endpoint local)
    : queue_(std::move(queue)), core_(std::move(core)), local_(std::move(local)) {}

UdpDatagramSocket::~UdpDatagramSocket() {
  if (queue_->isCurrent()) {
    core_->close();
  } else {
    queue_->async([core = core_] { core->close(); });
  }
}

void UdpDatagramSocket::send(const Endpoint& to, Bytes datagram, SendCompletion completion) {
  auto target = targetOf(to, core_->protocol);
  if (const int* code = std::get_if<int>(&target)) {
    queue_->async([completion = std::move(completion), error = systemError(*code)] {
      if (completion) completion(error);
    });
    return;
  }
  auto payload = std::make_shared<Bytes>(std::move(datagram));
  core_->socket.async_send_to(
      asio::buffer(*payload), std::get<asio::ip::udp::endpoint>(target),
      [payload, core = core_, completion = std::move(completion)](const asio::error_code& error,
                                                                  std::size_t) {
        if (!completion) return;
        completion(error ? std::optional(systemError(error.value())) : std::nullopt);
      });
}

void UdpDatagramSocket::setReceiver(Receiver receiver) {
  if (!core_->closed) core_->receiver = std::move(receiver);
}

void UdpDatagramSocket::close() { core_->close(); }

}  // namespace orva::net
