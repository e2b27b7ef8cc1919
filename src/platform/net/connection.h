#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/endpoint.h"
#include "platform/net/net_error.h"

namespace orva::net {

enum class ConnectionState { setup, preparing, waiting, ready, failed, cancelled };

// One secure stream connection. A connection handed over by a listener is not started: its owner
// starts it on the queue that is to run it, and from then on every handler and completion runs on
// that queue. `send` and `cancel` may be called from any thread.
class Connection {
 public:
  using StateHandler = std::function<void(ConnectionState, const std::optional<NetError>&)>;
  // `content` holds what arrived: exactly the bytes asked for, fewer when the stream ended first,
  // or nothing when it ended before any. `error` is set when the receive failed.
  using ReceiveCompletion =
      std::function<void(std::optional<Bytes> content, const std::optional<NetError>& error)>;
  // Called once the bytes have been handed to the network stack, or failed to be.
  using SendCompletion = std::function<void(const std::optional<NetError>& error)>;

  virtual ~Connection() = default;

  // Set before start; replaced or cleared (nullptr) at any time on the queue.
  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void start(SerialQueueRef queue) = 0;
  virtual ConnectionState state() const = 0;

  // Receives exactly `length` bytes (fewer only at the end of the stream). One receive at a time.
  virtual void receive(std::size_t length, ReceiveCompletion completion) = 0;

  // Sends the bytes as one piece, after every send before it. Sends after cancel complete with
  // an error.
  virtual void send(SendBuffer bytes, SendCompletion completion) = 0;

  // Ends the connection; the state handler then reports cancelled (unless it already failed).
  virtual void cancel() = 0;

  // The pre-shared-key identity the peer used, once the handshake is done.
  virtual std::optional<std::string> pskIdentity() const = 0;
  // Keying material exported from the secure session (RFC 5705, no context), once ready.
  virtual std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                                    std::size_t length) const = 0;
  virtual std::optional<Endpoint> remoteEndpoint() const = 0;
};

using ConnectionRef = std::shared_ptr<Connection>;

}  // namespace orva::net
