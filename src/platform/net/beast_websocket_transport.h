#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/net/websocket_transport.h"

namespace orva::net {

// WebSocket client connections over Boost.Beast, all on one thread of the transport's own that
// runs a Boost.Asio context, reporting to one queue. "wss" verifies the server's certificate
// against the system's trust store (which honours SSL_CERT_FILE and SSL_CERT_DIR) and against
// the URL's host (an address against the certificate's IP entries), and names the host by SNI.
// No proxy, no cookies, no redirects.
class BeastWebSocketTransport final : public WebSocketTransport {
 public:
  struct Options {
    // Name lookup, connecting, TLS and the upgrade together must be done within this.
    Duration openLimit = std::chrono::seconds(15);
    // A larger incoming message fails the connection.
    std::size_t mostMessageBytes = 8192;
  };

  // Every event and completion runs on `queue`.
  static std::shared_ptr<BeastWebSocketTransport> make(QueueRef queue, Options options);
  static std::shared_ptr<BeastWebSocketTransport> make(QueueRef queue) { return make(queue, {}); }

  // Ends every connection at once and stops the thread; nothing more is reported.
  ~BeastWebSocketTransport() override;
  BeastWebSocketTransport(const BeastWebSocketTransport&) = delete;
  BeastWebSocketTransport& operator=(const BeastWebSocketTransport&) = delete;

  ConnectionID open(WebSocketRequest request, EventHandler handler) override;
  void sendText(ConnectionID connection, std::string text, SendCompletion completion) override;
  void ping(ConnectionID connection) override;
  void close(ConnectionID connection, std::uint16_t code) override;

 private:
  class Core;
  explicit BeastWebSocketTransport(std::unique_ptr<Core> core);

  std::unique_ptr<Core> core_;
};

}  // namespace orva::net
