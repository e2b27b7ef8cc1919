#include "platform/net/quic_listener.h"

#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/net/quic_connection.h"
#include "platform/net/quic_server_identity.h"
#include "platform/net/quic_socket.h"

namespace orva::net {
namespace {

constexpr Logger kListenerLog(LogCategory::listener);

}  // namespace

std::shared_ptr<QuicListener> QuicListener::make(const QuicParameters& parameters,
                                                 std::optional<std::uint16_t> port) {
  if (!parameters.identity) return nullptr;
  auto identity = QuicServerIdentity::make(*parameters.identity);
  if (!identity) {
    kListenerLog.error("quic listener: the tls library refused the certificate or its key");
    return nullptr;
  }
  return std::shared_ptr<QuicListener>(new QuicListener(parameters, std::move(identity), port));
}

QuicListener::QuicListener(QuicParameters parameters,
                           std::shared_ptr<const QuicServerIdentity> identity,
                           std::optional<std::uint16_t> port)
    : parameters_(std::move(parameters)), identity_(std::move(identity)), requestedPort_(port) {}

QuicListener::~QuicListener() {
  // Whoever still holds the socket keeps it; it only stops taking new connections.
  if (socket_) {
    socket_->queue()->async([socket = socket_] { socket->setNewPeerHandler(nullptr); });
  }
}

void QuicListener::start(SerialQueueRef queue) {
  check(!queue_, "a listener is started once");
  queue_ = std::move(queue);
  queue_->async([self = shared_from_this()] { self->bind(); });
}

void QuicListener::bind() {
  if (state_ == ListenerState::cancelled) return;
  auto opened = QuicSocket::open(queue_, requestedPort_.value_or(0), parameters_.interactiveVideo);
  if (auto* error = std::get_if<NetError>(&opened)) {
    state_ = ListenerState::failed;
    report(ListenerState::failed, *error);
    return;
  }
  socket_ = std::get<std::shared_ptr<QuicSocket>>(std::move(opened));
  socket_->setNewPeerHandler([weak = weak_from_this()](ByteView packet, const sockaddr_in& from) {
    if (auto self = weak.lock()) self->accept(packet, from);
  });
  socket_->startReading();
  port_ = socket_->port();
  state_ = ListenerState::ready;
  report(ListenerState::ready, std::nullopt);
}

void QuicListener::accept(ByteView packet, const sockaddr_in& from) {
  if (state_ != ListenerState::ready || !connectionHandler_) return;
  auto connection = QuicConnection::accepted(socket_, identity_, parameters_, packet, from);
  if (!connection) return;  // not a first packet that opens a connection
  // A copy: the handler may replace or clear itself while it runs.
  const ConnectionHandler handler = connectionHandler_;
  handler(std::move(connection));
}

void QuicListener::cancel() {
  auto stop = [self = shared_from_this()] {
    if (self->state_ == ListenerState::cancelled) return;
    self->state_ = ListenerState::cancelled;
    if (self->socket_) {
      self->socket_->setNewPeerHandler(nullptr);
      self->socket_.reset();
    }
    self->port_ = -1;
    self->report(ListenerState::cancelled, std::nullopt);
  };
  if (!queue_) {
    state_ = ListenerState::cancelled;
    return;
  }
  queue_->async(std::move(stop));
}

std::optional<std::uint16_t> QuicListener::port() const {
  const int port = port_;
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

DatagramPortRef QuicListener::datagramPort() const { return socket_; }

void QuicListener::report(ListenerState state, const std::optional<NetError>& error) {
  const StateHandler handler = stateHandler_;
  if (handler) handler(state, error);
}

}  // namespace orva::net
