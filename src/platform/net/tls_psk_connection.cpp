/*
 * Drives a TLS session over a non-blocking TCP socket in steps on one serial queue; a step that
 * OpenSSL cannot complete yet asks waitFor to call it again once the socket is ready. A server
 * connection takes over an accepted descriptor and a client connects its own; both meet in
 * openSession, shake hands and reach becomeReady, which starts the reading and writing held back
 * so far. The gate keeps the connection state and passes outside calls on to beginReceive,
 * writeMore and finish. Failure, timeout and a cancel after start all end in finish, which closes
 * the socket, reports the end and then completes what is still pending.
 */
#include "platform/net/tls_psk_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/check.h"
#include "platform/net/socket_options.h"

namespace orva::net {
namespace {

// How much one turn on the queue reads or writes before it lets other work of the queue run.
constexpr std::size_t kBytesPerTurn = 1024 * 1024;

TlsPskParameters withoutKeys(const TlsPskParameters& parameters) {
  TlsPskParameters copy = parameters;
  copy.keys.clear();
  return copy;
}

// An IPv4 peer of a dual-stack socket shows up as ::ffff:a.b.c.d; it is reported as a.b.c.d.
std::string hostText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    // This conversion throws for an address that is not IPv4-mapped, so the test above has to come
    // first.
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

std::optional<Endpoint> peerOf(int socket) {
  asio::ip::tcp::endpoint peer;
  // getpeername takes the room available and writes back the size it used; resize then gives the
  // endpoint that real length. A failed call leaves the connection without a remote endpoint but
  // does not stop it.
  socklen_t length = static_cast<socklen_t>(peer.capacity());
  if (getpeername(socket, peer.data(), &length) != 0) return std::nullopt;
  peer.resize(length);
  return Endpoint{hostText(peer.address()), peer.port()};
}

// asio must be told the family of a descriptor it did not open. This is the family of the socket,
// not of the peer: an IPv4 peer taken by a dual-stack listener still has an IPv6 socket. A failed
// lookup counts as IPv6 too.
asio::ip::tcp protocolOf(int socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
      local.ss_family == AF_INET) {
    return asio::ip::tcp::v4();
  }
  return asio::ip::tcp::v6();
}

NetError timeoutError(std::chrono::seconds timeout) {
  NetError error;
  error.kind = NetError::Kind::timedOut;
  error.code = ETIMEDOUT;
  error.description = "not ready within " + std::to_string(timeout.count()) + " s";
  return error;
}

NetError setupError(std::string description) {
  NetError error;
  error.kind = NetError::Kind::tls;
  error.description = std::move(description);
  error.tls = NetError::Tls{};
  return error;
}

}  // namespace

std::shared_ptr<TlsPskConnection> TlsPskConnection::accepted(
    int socket, std::shared_ptr<const TlsContext> context, const TlsPskParameters& parameters) {
  // The constructor is private, out of reach of std::make_shared, hence the plain new.
  std::shared_ptr<TlsPskConnection> connection(
      new TlsPskConnection(Role::server, std::move(context), parameters));
  connection->acceptedSocket_ = socket;
  connection->socketHandle_ = socket;
  // Read before the object is shared and not written again, so remoteEndpoint needs no lock and
  // still answers after the peer has gone.
  connection->remote_ = peerOf(socket);
  return connection;
}

// Nothing is opened or checked here. An unusable context or host shows only after start, as a
// failed state.
std::shared_ptr<TlsPskConnection> TlsPskConnection::connect(Endpoint endpoint, PreSharedKey key,
                                                            const TlsPskParameters& parameters) {
  std::shared_ptr<TlsPskConnection> connection(
      new TlsPskConnection(Role::client, TlsContext::makeClient(std::move(key)), parameters));
  connection->remote_ = std::move(endpoint);
  return connection;
}

TlsPskConnection::TlsPskConnection(Role role, std::shared_ptr<const TlsContext> context,
                                   const TlsPskParameters& parameters)
    : role_(role), context_(std::move(context)), parameters_(withoutKeys(parameters)) {}

TlsPskConnection::~TlsPskConnection() {
  if (timeout_) timeout_->cancel();
  // Null when no session was opened, which SSL_free accepts. The session was given the address of
  // alerts_, so it is freed while that member still exists.
  SSL_free(session_);  // never writes: a close_notify goes out on cancel only
  // Still set only if begin() never passed the descriptor on to socket_, which closes its own.
  if (acceptedSocket_ >= 0) ::close(acceptedSocket_);
}

// Takes no lock, while report() reads the handler on the queue: set it before start or from the
// queue.
void TlsPskConnection::setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }

void TlsPskConnection::start(SerialQueueRef queue) {
  gate_.start(std::move(queue), [self = shared_from_this()] { self->begin(); });
}

// ---- Setting up ----

void TlsPskConnection::begin() {
  queue_ = gate_.queue();
  if (gate_.state() == ConnectionState::cancelled) {
    endCancelledBeforeStart();
    return;
  }
  gate_.setState(ConnectionState::preparing);
  // One timer covers both the TCP connect and the handshake. It holds the connection weakly, so a
  // pending timeout does not keep it alive, and the state test makes a late firing harmless once
  // the connection is ready.
  timeout_ = queue_->asyncAfter(parameters_.connectionTimeout, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->gate_.state() == ConnectionState::preparing) {
      self->finish(ConnectionState::failed, timeoutError(self->parameters_.connectionTimeout));
    }
  });
  report(ConnectionState::preparing, std::nullopt);
  // A receive made before start is parked in incoming_ until becomeReady; one of length 0
  // completes right here.
  if (auto early = gate_.takeEarlyReceive()) beginReceive(std::move(*early));
  if (finished()) return;

  if (!context_) {
    finish(ConnectionState::failed, setupError("tls settings refused"));
  } else if (role_ == Role::client) {
    connectSocket();
  } else {
    const int socket = acceptedSocket_;
    // Given up before assign so that the descriptor has one owner at a time: a failed assign
    // closes it below, a successful one leaves it to socket_.
    acceptedSocket_ = -1;
    asio::error_code error;
    socket_.emplace(queue_->context());
    socket_->assign(protocolOf(socket), socket, error);
    if (error) {
      ::close(socket);
      finish(ConnectionState::failed, systemError(error.value()));
    } else if (auto refused = applyConnectionOptions(socket, parameters_)) {
      finish(ConnectionState::failed, *refused);
    } else {
      openSession();
    }
  }
}

void TlsPskConnection::connectSocket() {
  asio::error_code error;
  const auto address = asio::ip::make_address(remote_->host, error);
  if (error) {
    // Only literal addresses parse, there is no name lookup. A host of "localhost" ends as EINVAL
    // with the text "not an address: localhost".
    NetError notAnAddress = systemError(EINVAL);
    notAnAddress.description = "not an address: " + remote_->host;
    finish(ConnectionState::failed, notAnAddress);
    return;
  }
  const asio::ip::tcp::endpoint target(address, remote_->port);
  socket_.emplace(queue_->context());
  socket_->open(target.protocol(), error);
  if (error) {
    finish(ConnectionState::failed, systemError(error.value()));
    return;
  }
  socketHandle_ = socket_->native_handle();
  // Set between open and connect, so the options already hold while the TCP connection is being
  // made.
  if (auto refused = applyConnectionOptions(socket_->native_handle(), parameters_)) {
    finish(ConnectionState::failed, *refused);
    return;
  }
  socket_->async_connect(target, [weak = weak_from_this()](const asio::error_code& connectError) {
    auto self = weak.lock();
    if (!self || self->finished()) return;
    if (connectError) {
      self->finish(ConnectionState::failed, systemError(connectError.value()));
    } else {
      self->openSession();
    }
  });
}

void TlsPskConnection::openSession() {
  asio::error_code error;
  // OpenSSL calls the socket directly; on a blocking one a handshake, read or write would hold up
  // the whole queue instead of returning WANT_READ or WANT_WRITE.
  socket_->non_blocking(true, error);
  if (error) {
    finish(ConnectionState::failed, systemError(error.value()));
    return;
  }
  session_ = context_->newSession(&alerts_);
  if (session_ == nullptr || !TlsContext::attachSocket(session_, socket_->native_handle())) {
    finish(ConnectionState::failed, setupError("tls session refused"));
    return;
  }
  if (role_ == Role::server) {
    SSL_set_accept_state(session_);
  } else {
    SSL_set_connect_state(session_);
  }
  continueHandshake();
}

void TlsPskConnection::continueHandshake() {
  // SSL_get_error also looks at the thread's error queue. An entry left by an earlier call, even
  // of another session, could turn a plain WANT_READ into a fatal error, so the queue is emptied
  // before each TLS call.
  ERR_clear_error();
  const int result = SSL_do_handshake(session_);
  if (result == 1) {
    becomeReady();
    return;
  }
  const int sslError = SSL_get_error(session_, result);
  if (sslError == SSL_ERROR_WANT_READ) {
    // The handshake takes several rounds: a client, for instance, sends its hello, gets WANT_READ
    // and comes back here when the answer arrives. The session remembers how far it got.
    waitFor(asio::socket_base::wait_read, &TlsPskConnection::continueHandshake);
  } else if (sslError == SSL_ERROR_WANT_WRITE) {
    waitFor(asio::socket_base::wait_write, &TlsPskConnection::continueHandshake);
  } else {
    finish(ConnectionState::failed, sessionFailure(sslError));
  }
}

void TlsPskConnection::becomeReady() {
  if (timeout_) timeout_->cancel();
  handshakeDone_ = true;
  // The server learns from the handshake which identity the client chose, while the client knows
  // its own. The lock is needed because pskIdentity may be called from another thread.
  const char* identity = role_ == Role::server ? SSL_get_psk_identity(session_)
                                               : context_->clientKey().identity.c_str();
  if (identity != nullptr) {
    std::lock_guard lock(identityLock_);
    identity_ = identity;
  }
  const bool startWriting = gate_.becomeReady();
  // Reported before any reading or writing starts, so the handler hears of ready ahead of those
  // completions. It may also end the connection, hence the finished() tests that follow.
  report(ConnectionState::ready, std::nullopt);
  if (incoming_ && !finished()) readMore();
  if (startWriting && !finished()) writeMore();
}

// ---- Receiving ----

void TlsPskConnection::receive(std::size_t length, ReceiveCompletion completion) {
  gate_.receive({length, std::move(completion)},
                [self = shared_from_this()](ConnectionGate::Receive receive) {
                  self->beginReceive(std::move(receive));
                });
}

void TlsPskConnection::beginReceive(ConnectionGate::Receive receive) {
  check(!incoming_, "one receive at a time");
  if (finished()) {
    receive.completion(std::nullopt, endError());
    return;
  }
  if (receive.length == 0) {
    // Empty bytes without an error, to be told apart from the end of the stream, which is no bytes
    // and no error.
    receive.completion(Bytes{}, std::nullopt);
    return;
  }
  if (peerEnded_) {
    receive.completion(std::nullopt, std::nullopt);
    return;
  }
  // The buffer gets its full length at once, so readMore can decrypt straight into it at the
  // offset received.
  incoming_ = Incoming{receive.length, Bytes(receive.length), 0, std::move(receive.completion)};
  if (gate_.state() == ConnectionState::ready) readMore();
}

// Completes only when the full length is there or the peer has ended. Asked for 1000 bytes with
// 600 arrived, it waits and resumes at offset 600; if the peer closes instead, the completion gets
// the 600 and the next receive gets none.
void TlsPskConnection::readMore() {
  Incoming& incoming = *incoming_;
  std::size_t turn = 0;
  while (incoming.received < incoming.length) {
    // At full 16 KiB records this is reached after 64 reads. The progress lives in incoming_, so
    // the next turn carries on where this one stopped.
    if (turn >= kBytesPerTurn) {
      queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && !self->finished() && self->incoming_) self->readMore();
      });
      return;
    }
    ERR_clear_error();
    std::size_t got = 0;
    const int result = SSL_read_ex(session_, incoming.buffer.data() + incoming.received,
                                   incoming.length - incoming.received, &got);
    if (result == 1) {
      incoming.received += got;
      turn += got;
      continue;
    }
    const int sslError = SSL_get_error(session_, result);
    // Waiting on the socket is right only now that the session has nothing left to give: bytes it
    // already holds would not make the socket readable.
    if (sslError == SSL_ERROR_WANT_READ) {
      waitFor(asio::socket_base::wait_read, &TlsPskConnection::readMore);
      return;
    }
    if (sslError == SSL_ERROR_WANT_WRITE) {
      waitFor(asio::socket_base::wait_write, &TlsPskConnection::readMore);
      return;
    }
    if (sslError == SSL_ERROR_ZERO_RETURN) {
      // A close_notify ends only the reading side. The state stays ready and sends go on.
      peerEnded_ = true;
      break;
    }
    finish(ConnectionState::failed, sessionFailure(sslError));
    return;
  }
  completeReceive(std::nullopt);
}

void TlsPskConnection::completeReceive(const std::optional<NetError>& error) {
  // Moved out and reset first, because the completion may ask for the next receive and
  // beginReceive insists that none is pending.
  Incoming incoming = std::move(*incoming_);
  incoming_.reset();
  if (error) {
    incoming.completion(std::nullopt, error);
    return;
  }
  std::optional<Bytes> content;
  if (incoming.received > 0) {
    incoming.buffer.resize(incoming.received);
    content = std::move(incoming.buffer);
  }
  incoming.completion(std::move(content), std::nullopt);
}

// ---- Sending ----

// One made before start waits for the queue its completion is to run on.
void TlsPskConnection::send(SendBuffer bytes, SendCompletion completion) {
  gate_.send({std::move(bytes), std::move(completion)},
             [self = shared_from_this()] { self->writeMore(); });
}

void TlsPskConnection::writeMore() {
  std::size_t turn = 0;
  while (true) {
    if (!writing_) {
      writing_ = gate_.takeNext();
      written_ = 0;
      // The pump stops here when the gate has nothing more; the callback passed to the gate in
      // send is what starts it again.
      if (!writing_) return;
    }
    const SendBuffer& bytes = writing_->bytes;
    // An empty send skips the loop and completes without a TLS write. After a wait the loop
    // repeats the write with the same bytes and length, as OpenSSL requires of a retry, because
    // written_ moves only on success.
    while (written_ < bytes.size()) {
      ERR_clear_error();
      std::size_t sent = 0;
      const int result =
          SSL_write_ex(session_, bytes.data() + written_, bytes.size() - written_, &sent);
      if (result == 1) {
        written_ += sent;
        turn += sent;
        continue;
      }
      const int sslError = SSL_get_error(session_, result);
      if (sslError == SSL_ERROR_WANT_WRITE) {
        waitFor(asio::socket_base::wait_write, &TlsPskConnection::writeMore);
        return;
      }
      if (sslError == SSL_ERROR_WANT_READ) {
        waitFor(asio::socket_base::wait_read, &TlsPskConnection::writeMore);
        return;
      }
      finish(ConnectionState::failed, sessionFailure(sslError));
      return;
    }
    // Taken out before its completion runs, so that a finish caused by the completion cannot
    // complete the same send twice.
    Outgoing done = std::move(*writing_);
    writing_.reset();
    if (done.completion) done.completion(std::nullopt);
    if (finished()) return;
    // The count runs across sends: two of 600 KiB make 1200 KiB, so the turn ends after the
    // second.
    if (turn >= kBytesPerTurn) {
      // The pump stays on: this turn hands over to the next one.
      queue_->async([self = shared_from_this()] {
        if (!self->finished()) self->writeMore();
      });
      return;
    }
  }
}

// ---- Ending ----

void TlsPskConnection::cancel() {
  const auto step = gate_.cancel([this] {
    // Before start no queue step owns the accepted descriptor, so it can be closed on the calling
    // thread.
    if (acceptedSocket_ >= 0) ::close(acceptedSocket_);
    acceptedSocket_ = -1;
    socketHandle_ = -1;
  });
  if (step != ConnectionGate::CancelStep::onQueue) return;
  // Holds the connection strongly, so it lives until finish has run even if the caller drops it
  // right after cancelling.
  gate_.queue()->async(
      [self = shared_from_this()] { self->finish(ConnectionState::cancelled, {}); });
}

void TlsPskConnection::finish(ConnectionState end, std::optional<NetError> error) {
  // The first end wins; later failures, timeouts and cancels do nothing. From here on the gate's
  // answer counts, not the arguments.
  if (finished()) return;
  if (timeout_) timeout_->cancel();
  auto ending = gate_.end(end, std::move(error));
  // Has to come before closeSocket, since the alert travels over the socket. handshakeDone_ also
  // guarantees that there is a session.
  if (ending.end == ConnectionState::cancelled && handshakeDone_) {
    ERR_clear_error();
    SSL_shutdown(session_);  // one close_notify, without waiting for the peer's
    ERR_clear_error();
  }
  closeSocket();
  report(ending.end, ending.error);
  // The state handler has heard of the end by now. The receive fails first, then the send being
  // written, then those still queued, which keeps the sends in order.
  if (incoming_) completeReceive(ending.failure);
  if (writing_) {
    Outgoing cut = std::move(*writing_);
    writing_.reset();
    if (cut.completion) cut.completion(ending.failure);
  }
  ConnectionGate::fail(ending.unsent, ending.failure);
}

// The state handler hears of a cancel before start once there is a queue to tell it on; sends
// and a receive made before start fail then.
void TlsPskConnection::endCancelledBeforeStart() {
  auto ending = gate_.endBeforeStart();
  report(ConnectionState::cancelled, std::nullopt);
  if (ending.receive) ending.receive->completion(std::nullopt, ending.failure);
  ConnectionGate::fail(ending.unsent, ending.failure);
}

void TlsPskConnection::closeSocket() {
  if (socket_) {
    asio::error_code ignored;
    socket_->close(ignored);  // its pending waits end with operation_aborted
  }
  socketHandle_ = -1;
}

// ---- Plumbing ----

bool TlsPskConnection::finished() const { return gate_.finished(); }

NetError TlsPskConnection::endError() const { return gate_.endError(); }

// The step is called again from its top, so each one keeps its progress in members or in the
// session. Waits hold the connection weakly and do nothing once it is finished or the socket is
// closed.
void TlsPskConnection::waitFor(asio::socket_base::wait_type wait, Step step) {
  socket_->async_wait(wait, [weak = weak_from_this(), step](const asio::error_code& error) {
    auto self = weak.lock();
    if (!self || error || self->finished()) return;
    ((*self).*step)();
  });
}

void TlsPskConnection::report(ConnectionState state, const std::optional<NetError>& error) {
  // A copy: the handler may replace or clear itself while it runs.
  const StateHandler handler = stateHandler_;
  if (handler) handler(state, error);
}

NetError TlsPskConnection::sessionFailure(int sslError) {
  // A system error of the socket says most, so it is asked for first, then a TLS failure with the
  // recorded alerts. What remains is a peer that went away without a close_notify, reported as
  // ECONNRESET.
  if (const int code = TlsContext::socketError(session_); code != 0) {
    ERR_clear_error();
    return systemError(code);
  }
  if (sslError == SSL_ERROR_SSL) return TlsContext::failure(alerts_);
  ERR_clear_error();
  NetError closed = systemError(ECONNRESET);
  closed.description = "the peer closed the connection";
  return closed;
}

std::optional<std::string> TlsPskConnection::pskIdentity() const {
  std::lock_guard lock(identityLock_);
  return identity_;
}

std::optional<Bytes> TlsPskConnection::exportKeyingMaterial(std::string_view label,
                                                            std::size_t length) const {
  // Asked of the gate because queue_ belongs to the queue's own steps. It is null before start,
  // when there is nothing to export.
  const SerialQueueRef queue = gate_.queue();
  if (!queue) return std::nullopt;
  // The session is the queue's: reading it elsewhere would race with its reads and writes.
  auto exportNow = [&]() -> std::optional<Bytes> {
    if (!handshakeDone_) return std::nullopt;
    Bytes material(length);
    // use_context 0: "no context", which in TLS 1.2 differs from an empty context.
    const int exported = SSL_export_keying_material(session_, material.data(), material.size(),
                                                    label.data(), label.size(), nullptr, 0, 0);
    ERR_clear_error();
    if (exported != 1) return std::nullopt;
    return material;
  };
  // A sync onto the queue from the queue itself would wait for itself forever. Elsewhere sync
  // blocks until the export is done, which is why the lambda may capture by reference.
  if (queue->isCurrent()) return exportNow();
  return queue->sync(exportNow);
}

}  // namespace orva::net
