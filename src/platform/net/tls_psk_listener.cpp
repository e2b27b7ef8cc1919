#include "platform/net/tls_psk_listener.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <asio/ip/v6_only.hpp>
#include <cerrno>
#include <cstring>

#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/net/socket_options.h"
#include "platform/net/tls_psk_connection.h"

namespace orva::net {
namespace {

const Logger kLog(LogCategory::listener);

// Out of descriptors or memory the waiting connection stays readable; trying again at once
// would spin.
constexpr auto kAcceptRetryDelay = std::chrono::seconds(1);
// Connections taken in one turn before the queue's other work gets its turn.
constexpr int kAcceptsPerTurn = 64;

// Errors of one connection that died while it waited to be accepted; the listener is fine.
bool endsOneConnectionOnly(int code) {
  switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP: return true;
    default: return false;
  }
}

TlsPskParameters parametersWithoutKeys(const TlsPskParameters& parameters) {
  TlsPskParameters copy = parameters;
  copy.keys.clear();
  return copy;
}

}  // namespace

std::shared_ptr<TlsPskListener> TlsPskListener::make(
    const TlsPskParameters& parameters, std::optional<std::uint16_t> port,
    std::shared_ptr<mdns::ServicePublisherFactory> publishers) {
  auto context = TlsContext::makeServer(parameters.keys);
  if (!context) return nullptr;
  return std::shared_ptr<TlsPskListener>(
      new TlsPskListener(std::move(context), parameters, port, std::move(publishers)));
}

TlsPskListener::TlsPskListener(std::shared_ptr<const TlsContext> context,
                               const TlsPskParameters& parameters,
                               std::optional<std::uint16_t> port,
                               std::shared_ptr<mdns::ServicePublisherFactory> publishers)
    : context_(std::move(context)),
      connectionParameters_(parametersWithoutKeys(parameters)),
      requestedPort_(port),
      publishers_(std::move(publishers)) {}

TlsPskListener::~TlsPskListener() {
  if (acceptRetry_) acceptRetry_->cancel();
}

void TlsPskListener::start(SerialQueueRef queue) {
  check(!queue_, "a listener is started once");
  queue_ = std::move(queue);
  if (state_ == ListenerState::cancelled) {  // cancelled before start: say so on the queue
    queue_->async([self = shared_from_this()] { self->report(ListenerState::cancelled, {}); });
    return;
  }
  queue_->async([self = shared_from_this()] { self->bind(); });
}

void TlsPskListener::bind() {
  if (state_ == ListenerState::cancelled) return;  // the cancel reports itself
  if (auto error = openAndListen()) {
    acceptor_.reset();
    state_ = ListenerState::failed;
    report(ListenerState::failed, error);
    return;
  }
  asio::error_code ignored;
  port_ = acceptor_->local_endpoint(ignored).port();
  state_ = ListenerState::ready;
  advertise();
  report(ListenerState::ready, std::nullopt);
  if (state_ == ListenerState::ready) waitForConnections();
}

std::optional<NetError> TlsPskListener::openAndListen() {
  asio::error_code error;
  acceptor_.emplace(queue_->context());
  auto protocol = asio::ip::tcp::v6();
  acceptor_->open(protocol, error);
  if (error == asio::error::address_family_not_supported) {  // a kernel without IPv6
    protocol = asio::ip::tcp::v4();
    acceptor_->open(protocol, error);
  }
  if (error) return systemError(error.value());
  // Programs the host starts (sound tools, desktop actions) must not inherit the listening
  // socket: they would keep the port bound after the listener moves on.
  if (::fcntl(acceptor_->native_handle(), F_SETFD, FD_CLOEXEC) != 0) return systemError(errno);
  // One socket for both families: IPv4 peers arrive as IPv4-mapped IPv6 addresses.
  if (protocol == asio::ip::tcp::v6()) acceptor_->set_option(asio::ip::v6_only(false), error);
  // SO_REUSEADDR only: it lets a listener take over a port whose old connections linger, but
  // unlike SO_REUSEPORT it never lets two listeners share a port.
  if (!error && connectionParameters_.reuseLocalAddress) {
    acceptor_->set_option(asio::socket_base::reuse_address(true), error);
  }
  if (!error) acceptor_->bind(asio::ip::tcp::endpoint(protocol, requestedPort_.value_or(0)), error);
  if (!error) acceptor_->listen(asio::socket_base::max_listen_connections, error);
  if (!error) acceptor_->non_blocking(true, error);
  if (error) return systemError(error.value());
  return std::nullopt;
}

void TlsPskListener::waitForConnections() {
  acceptor_->async_wait(asio::socket_base::wait_read,
                        [weak = weak_from_this()](const asio::error_code& error) {
                          auto self = weak.lock();
                          if (!self || error || self->state_ != ListenerState::ready) return;
                          self->acceptWaiting();
                        });
}

void TlsPskListener::acceptWaiting() {
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    const int socket =
        ::accept4(acceptor_->native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket >= 0) {
      handOver(socket);
      if (state_ != ListenerState::ready) return;  // the handler cancelled the listener
      continue;
    }
    const int code = errno;
    if (code == EAGAIN || code == EWOULDBLOCK) {
      waitForConnections();
      return;
    }
    if (endsOneConnectionOnly(code)) continue;
    kLog.error("listener could not accept a connection: {}", std::strerror(code));
    acceptRetry_ = queue_->asyncAfter(kAcceptRetryDelay, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && self->state_ == ListenerState::ready) self->acceptWaiting();
    });
    return;
  }
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->state_ == ListenerState::ready) self->acceptWaiting();
  });
}

void TlsPskListener::handOver(int socket) {
  auto connection = TlsPskConnection::accepted(socket, context_, connectionParameters_);
  const ConnectionHandler handler = connectionHandler_;
  if (handler) {
    handler(std::move(connection));
  } else {
    connection->cancel();  // nobody to take it
  }
}

void TlsPskListener::setService(std::optional<ServiceDescription> service) {
  service_ = std::move(service);
  if (state_ == ListenerState::ready) advertise();
}

void TlsPskListener::advertise() {
  if (!publishers_ || (!service_ && !publisher_)) return;
  if (!publisher_) {
    publisher_ = publishers_->makePublisher(queue_);
    publisher_->setRegistrationHandler([weak = weak_from_this()](ServiceRegistration event) {
      auto self = weak.lock();
      if (!self || self->state_ == ListenerState::cancelled) return;
      const RegistrationHandler handler = self->registrationHandler_;
      if (handler) handler(event);
    });
  }
  publisher_->publish(service_, static_cast<std::uint16_t>(port_.load()));
}

void TlsPskListener::cancel() {
  check(!queue_ || queue_->isCurrent(), "a started listener is cancelled on its queue");
  if (state_ == ListenerState::cancelled) return;
  state_ = ListenerState::cancelled;
  if (acceptRetry_) acceptRetry_->cancel();
  if (acceptor_) {
    asio::error_code ignored;
    acceptor_->close(ignored);
    acceptor_.reset();
  }
  if (publisher_) {
    publisher_->publish(std::nullopt, static_cast<std::uint16_t>(port_.load()));
    publisher_.reset();
  }
  port_ = -1;
  // Not from inside the call: an owner that binds anew when it hears "cancelled" is still in the
  // middle of its own cancel.
  if (queue_) {
    queue_->async([self = shared_from_this()] { self->report(ListenerState::cancelled, {}); });
  }
}

std::optional<std::uint16_t> TlsPskListener::port() const {
  const int port = port_.load();
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

void TlsPskListener::report(ListenerState state, const std::optional<NetError>& error) {
  const StateHandler handler = stateHandler_;
  if (handler) handler(state, error);
}

ListenerRef TlsPskListenerFactory::makeListener(const TlsPskParameters& parameters,
                                                std::optional<std::uint16_t> port) {
  return TlsPskListener::make(parameters, port, publishers_);
}

}  // namespace orva::net
