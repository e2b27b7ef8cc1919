#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/connection_gate.h"
#include "platform/net/tls_context.h"
#include "platform/net/tls_psk_parameters.h"

struct ssl_st;

namespace orva::net {

// A TLS 1.2 pre-shared-key connection over TCP. OpenSSL reads and writes the non-blocking socket
// itself; the queue's io_context only says when the socket is ready, so no byte is copied on its
// way between the session and the kernel.
//
// Once started, the handlers and completions run on the connection's queue; `send`, `cancel`,
// `receive` and the accessors may be called from any thread. Sends wait in a queue of their own
// and are written one after the other on the connection's queue; each completes once all its
// bytes went to the socket, whose unsent part the kernel keeps small.
class TlsPskConnection final : public Connection,
                               public std::enable_shared_from_this<TlsPskConnection> {
 public:
  // A connection a listener accepted: it takes over `socket` and runs the server handshake once
  // started.
  static std::shared_ptr<TlsPskConnection> accepted(int socket,
                                                    std::shared_ptr<const TlsContext> context,
                                                    const TlsPskParameters& parameters);
  // A client connection (what a phone does): once started it connects to `endpoint`, a literal
  // IPv4 or IPv6 address, and offers `key`.
  static std::shared_ptr<TlsPskConnection> connect(Endpoint endpoint, PreSharedKey key,
                                                   const TlsPskParameters& parameters);

  ~TlsPskConnection() override;

  void setStateHandler(StateHandler handler) override;
  void start(SerialQueueRef queue) override;
  ConnectionState state() const override { return gate_.state(); }
  void receive(std::size_t length, ReceiveCompletion completion) override;
  void send(SendBuffer bytes, SendCompletion completion) override;
  void cancel() override;
  std::optional<std::string> pskIdentity() const override;
  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override;
  std::optional<Endpoint> remoteEndpoint() const override { return remote_; }

  // The socket, for tests that look at its options; -1 while there is none.
  int nativeHandle() const { return socketHandle_.load(); }

 private:
  enum class Role { server, client };

  using Outgoing = ConnectionGate::Send;

  struct Incoming {
    std::size_t length = 0;
    Bytes buffer;
    std::size_t received = 0;
    ReceiveCompletion completion;
  };

  using Step = void (TlsPskConnection::*)();

  TlsPskConnection(Role role, std::shared_ptr<const TlsContext> context,
                   const TlsPskParameters& parameters);

  // Queue steps.
  void begin();
  void connectSocket();
  void openSession();
  void continueHandshake();
  void becomeReady();
  void beginReceive(ConnectionGate::Receive receive);
  void readMore();
  void completeReceive(const std::optional<NetError>& error);
  void writeMore();
  void finish(ConnectionState end, std::optional<NetError> error);
  void endCancelledBeforeStart();
  bool finished() const;
  NetError endError() const;
  void waitFor(asio::socket_base::wait_type wait, Step step);
  void report(ConnectionState state, const std::optional<NetError>& error);
  NetError sessionFailure(int sslError);
  void closeSocket();

  const Role role_;
  const std::shared_ptr<const TlsContext> context_;
  const TlsPskParameters parameters_;  // without the keys
  std::optional<Endpoint> remote_;

  ConnectionGate gate_;
  mutable std::mutex identityLock_;
  std::optional<std::string> identity_;
  std::atomic<int> socketHandle_{-1};
  int acceptedSocket_ = -1;  // until the connection is started; closed by a cancel before

  // Queue only.
  SerialQueueRef queue_;
  std::optional<asio::ip::tcp::socket> socket_;
  ssl_st* session_ = nullptr;
  TlsAlertRecord alerts_;
  bool handshakeDone_ = false;
  StateHandler stateHandler_;
  WorkItemRef timeout_;
  std::optional<Incoming> incoming_;
  bool peerEnded_ = false;
  std::optional<Outgoing> writing_;
  std::size_t written_ = 0;
};

}  // namespace orva::net
