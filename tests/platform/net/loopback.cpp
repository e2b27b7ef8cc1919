/*
 * Runs ends of a TLS-PSK connection over loopback and turns their queue callbacks into blocking
 * calls for the test's thread. Handlers push what they are told into inboxes, and the test takes
 * items out with a time limit, so a missing event ends the wait instead of hanging the run. The
 * handlers capture a bare `this`, so they are set before start and cleared on the queue before
 * their owner goes. LoopbackListener wraps accepted connections in WatchedConnection, which
 * connectClient uses for the other end; RawTlsClient goes around both and drives OpenSSL on a
 * blocking socket.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cstring>
#include <thread>

namespace orva::test {

using net::ConnectionState;

void releaseWhenUnshared(SerialQueueRef& queue) {
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  // The caller's own reference counts as one, so a count of 1 means that nobody else holds the
  // queue. The count is polled because letting go of a shared pointer signals nobody.
  while (queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  queue.reset();
}

WatchedConnection::WatchedConnection(net::ConnectionRef connection, SerialQueueRef queue,
                                     bool ownsQueue)
    : connection(std::move(connection)), queue(std::move(queue)), ownsQueue_(ownsQueue) {
  // The handler goes in before start so that the first report is not missed. `this->` is needed:
  // the bare name means the constructor's parameter, which has already been moved from.
  this->connection->setStateHandler(
      [this](ConnectionState state, const std::optional<net::NetError>& error) {
        states.push({state, error});
      });
  this->connection->start(this->queue);
}

WatchedConnection::~WatchedConnection() {
  connection->cancel();
  // Once the cancel has run, nothing reports to this object any more.
  queue->sync([this] { connection->setStateHandler(nullptr); });
  if (!ownsQueue_) return;
  // The connection goes first, since its hold on the queue would otherwise keep the use count
  // above 1 until the wait runs out.
  connection.reset();
  releaseWhenUnshared(queue);
}

std::optional<StateReport> WatchedConnection::settled() {
  // Skipped preparing reports are used up here but stay in the history that reports() returns. The
  // time limit applies to each take, so it starts anew after every skipped report.
  while (auto report = states.take()) {
    if (report->first != ConnectionState::preparing) return report;
  }
  return std::nullopt;
}

bool WatchedConnection::waitReady() {
  // This uses up the report, so a second call waits for a further state change rather than
  // confirming the current one.
  const auto report = settled();
  if (!report) {
    ADD_FAILURE() << "no state reported";
    return false;
  }
  if (report->first != ConnectionState::ready) {
    ADD_FAILURE() << "ended in state " << static_cast<int>(report->first) << ": "
                  << (report->second ? report->second->description : "");
    return false;
  }
  return true;
}

std::pair<std::optional<Bytes>, std::optional<net::NetError>> WatchedConnection::receive(
    std::size_t length) {
  using Result = std::pair<std::optional<Bytes>, std::optional<net::NetError>>;
  // The callback shares ownership of the promise because it may still run after this call has
  // timed out and returned.
  auto done = std::make_shared<std::promise<Result>>();
  auto result = done->get_future();
  connection->receive(
      length, [done](std::optional<Bytes> content, const std::optional<net::NetError>& error) {
        done->set_value({std::move(content), error});
      });
  if (result.wait_for(kEventWait) != std::future_status::ready) {
    ADD_FAILURE() << "receive did not complete";
    return {std::nullopt, net::NetError{}};
  }
  return result.get();
}

std::optional<net::NetError> WatchedConnection::send(SendBuffer bytes) {
  auto done = std::make_shared<std::promise<std::optional<net::NetError>>>();
  auto result = done->get_future();
  connection->send(std::move(bytes),
                   [done](const std::optional<net::NetError>& error) { done->set_value(error); });
  if (result.wait_for(kEventWait) != std::future_status::ready) {
    ADD_FAILURE() << "send did not complete";
    // A timeout gives back a default error, not an empty optional, so a caller cannot mistake it
    // for a completion without error.
    return net::NetError{};
  }
  return result.get();
}

std::vector<StateReport> WatchedConnection::reports() {
  // The queue is serial, so an empty task that has run proves that the tasks posted before it have
  // run too.
  queue->sync([] {});
  return states.history();
}

bool nextReportIsReady(ListenerReports& states) {
  // Takes exactly one report and skips none, unlike settled(): any other state coming first counts
  // as a failure.
  const auto report = states.take();
  if (report && report->first == net::ListenerState::ready) return true;
  ADD_FAILURE() << "listener not ready: "
                << (report && report->second ? report->second->description : "no report");
  return false;
}

net::ConnectionRef takeAccepted(Inbox<net::ConnectionRef>& connections) {
  auto connection = connections.take();
  if (!connection) {
    ADD_FAILURE() << "no connection accepted";
    return nullptr;
  }
  return *connection;
}

LoopbackListener::LoopbackListener(net::TlsPskParameters parameters,
                                   std::optional<std::uint16_t> port,
                                   std::shared_ptr<mdns::ServicePublisherFactory> publishers)
    : parameters(std::move(parameters)), queue(SerialQueue::make("qba.test.listener")) {
  listener = net::TlsPskListener::make(this->parameters, port, std::move(publishers));
  // Without a listener there is nothing to start, and the destructor returns early for the same
  // reason. waitReady() and cancel() use the pointer unchecked, so they need a listener that was
  // made.
  if (!listener) return;
  listener->setStateHandler(
      [this](net::ListenerState state, const std::optional<net::NetError>& error) {
        states.push({state, error});
      });
  listener->setNewConnectionHandler(
      [this](net::ConnectionRef connection) { connections.push(std::move(connection)); });
  listener->start(queue);
}

LoopbackListener::~LoopbackListener() {
  if (!listener) return;
  // Reports the queue still has to deliver must not reach this object once it is gone.
  queue->sync([this] {
    listener->cancel();
    listener->setStateHandler(nullptr);
    listener->setNewConnectionHandler(nullptr);
  });
}

std::uint16_t LoopbackListener::waitReady() { return portWhenReady(states, *listener); }

std::unique_ptr<WatchedConnection> LoopbackListener::nextConnection() {
  auto connection = nextUnstarted();
  if (!connection) return nullptr;
  return std::make_unique<WatchedConnection>(connection, SerialQueue::make("qba.test.server"),
                                             /*ownsQueue=*/true);
}

net::ConnectionRef LoopbackListener::nextUnstarted() { return takeAccepted(connections); }

void LoopbackListener::cancel() {
  queue->sync([this] { listener->cancel(); });
}

Bytes keyOf(std::uint8_t seed) {
  Bytes key(32);
  // The cast wraps modulo 256: seed 100 gives 100, 107, 114 and, at index 23, 261 - 256 = 5. Two
  // different seeds differ at every position.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 7);
  return key;
}

net::TlsPskParameters parametersWith(std::vector<net::PreSharedKey> keys) {
  net::TlsPskParameters parameters;
  parameters.keys = std::move(keys);
  return parameters;
}

std::unique_ptr<WatchedConnection> connectClient(std::uint16_t port, net::PreSharedKey key,
                                                 std::string host) {
  auto connection = net::TlsPskConnection::connect(net::Endpoint{std::move(host), port},
                                                   std::move(key), net::TlsPskParameters{});
  return std::make_unique<WatchedConnection>(connection, SerialQueue::make("qba.test.client"),
                                             /*ownsQueue=*/true);
}

int connectTcp(std::uint16_t port, const std::string& host) {
  // A colon occurs in IPv6 addresses but not in IPv4 ones, so it picks the family. The host must
  // be a numeric address, because inet_pton resolves no names. The caller owns the returned
  // descriptor.
  const bool v6 = host.find(':') != std::string::npos;
  const int socket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  int connected = -1;
  if (v6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
    connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (connected != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

SendBuffer bufferOf(const Bytes& bytes) {
  SendBuffer buffer(bytes.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

namespace {

// OpenSSL calls this during the handshake to ask for the identity and key. It is a plain function,
// so it finds its client through the context's app data. Returning 0 means no key, which makes the
// handshake fail.
unsigned int rawClientKey(SSL* ssl, const char*, char* identity, unsigned int maxIdentity,
                          unsigned char* psk, unsigned int maxKey) {
  auto* client = static_cast<RawTlsClient*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const auto& key = client->key();
  if (key.identity.size() > maxIdentity || key.key.size() > maxKey) return 0;
  // The extra byte is the terminating zero: OpenSSL reads the identity as a C string.
  std::memcpy(identity, key.identity.c_str(), key.identity.size() + 1);
  std::memcpy(psk, key.key.data(), key.key.size());
  return static_cast<unsigned int>(key.key.size());
}

}  // namespace

RawTlsClient::RawTlsClient(std::uint16_t port, net::PreSharedKey key,
                           const std::function<void(ssl_ctx_st*)>& configure)
    : key_(std::move(key)) {
  context_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_app_data(context_, this);
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(context_, "ECDHE-PSK-CHACHA20-POLY1305");
  SSL_CTX_set_psk_client_callback(context_, rawClientKey);
  // Runs after the defaults so that it can override them, and before SSL_new because a session
  // copies its settings from the context when it is created.
  if (configure) configure(context_);
  socket_ = connectTcp(port);
  // A server that never answers fails the test instead of hanging it.
  const timeval wait{static_cast<time_t>(kEventWait.count()), 0};
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  session_ = SSL_new(context_);
  SSL_set_fd(session_, socket_);
}

RawTlsClient::~RawTlsClient() {
  SSL_free(session_);
  SSL_CTX_free(context_);
  // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it.
  if (socket_ >= 0) ::close(socket_);
}

// A failed connect in the constructor leaves the socket at -1 and shows up here as false.
bool RawTlsClient::handshake() { return socket_ >= 0 && SSL_connect(session_) == 1; }

bool RawTlsClient::write(ByteView bytes) {
  std::size_t written = 0;
  return SSL_write_ex(session_, bytes.data(), bytes.size(), &written) == 1 &&
         written == bytes.size();
}

void RawTlsClient::closeAbruptly() {
  ::close(socket_);
  // Marks the socket as gone, so the destructor does not close the number again after the system
  // may have given it to another descriptor.
  socket_ = -1;
}

std::uint16_t unusedLoopbackPort() {
  // The address keeps port 0, so bind lets the kernel choose a free port, and getsockname writes
  // that choice back into the same struct. The probe never listens and is closed before returning,
  // which leaves the port free for the caller. If a step fails, the expectation below fails and
  // the result is 0.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(probe);
  EXPECT_TRUE(bound) << "no loopback port to be had";
  return ntohs(address.sin_port);
}

}  // namespace orva::test
