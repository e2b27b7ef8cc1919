#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/net_error.h"
#include "protocol/frame.h"
#include "protocol/message_type.h"

namespace orva {

// Turns one established secure connection into a stream of typed frames: a u32 little-endian body
// length, a type byte, the body. Reads one frame at a time on `queue`, sends whole frames from any
// thread, and closes the connection exactly once, saying why.
//
// Made through make() so that every completion can hold it weakly: a session that lets go of its
// connection is not kept alive by a receive still in flight.
class FramedConnection : public std::enable_shared_from_this<FramedConnection> {
 public:
  static constexpr std::int64_t kDefaultMaxIncomingBytes = 67'108'864;
  static constexpr std::size_t kHeaderSize = 5;

  // Stores the connection and the queue; touches neither until start().
  static std::shared_ptr<FramedConnection> make(net::ConnectionRef connection,
                                                SerialQueueRef queue);

  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;

  // Set by the owner before start(); each is called on `queue`.
  std::function<void()> onReady;
  std::function<void(const net::NetError&)> onWaiting;
  std::function<void(MessageType, Bytes)> onMessage;
  // Exactly once; none means an orderly end.
  std::function<void(const std::optional<net::NetError>&)> onClose;

  // The largest body accepted; each header is judged by the value current when it arrives.
  // Read and written on `queue` only.
  std::int64_t maxIncomingBytes = kDefaultMaxIncomingBytes;

  // Installs the state handler and starts the connection on `queue`. A connection that was
  // already started and verified on the same queue (a door hands one over) is not started again:
  // its current state is looked at once instead.
  void start(bool alreadyReady);

  // Hands one whole frame to the connection. Any thread; counted in queuedBytes() until the
  // network stack has taken it, whether or not the send succeeds.
  void send(Frame frame);

  // Bytes handed to send() whose send has not completed yet. Any thread.
  std::int64_t queuedBytes() const;

  // Closes with no error on `queue`. Any thread, any number of times.
  void close();

  const net::ConnectionRef& connection() const { return connection_; }
  const SerialQueueRef& queue() const { return queue_; }

 private:
  FramedConnection(net::ConnectionRef connection, SerialQueueRef queue);

  void stateChanged(net::ConnectionState state, const std::optional<net::NetError>& error);
  void lookAtCurrentState();
  void becameReady();
  void readHeader();
  void headerArrived(const std::optional<Bytes>& content,
                     const std::optional<net::NetError>& error);
  void readBody(std::uint8_t rawType, std::uint32_t length);
  void bodyArrived(std::uint8_t rawType, std::uint32_t length, std::optional<Bytes> content,
                   const std::optional<net::NetError>& error);
  void deliver(std::uint8_t rawType, Bytes body);
  void sendCompleted(std::int64_t count);
  void finish(const std::optional<net::NetError>& error);

  const net::ConnectionRef connection_;
  const SerialQueueRef queue_;

  mutable std::mutex lock_;  // guards queuedBytes_ only; never held while calling out
  std::int64_t queuedBytes_ = 0;

  bool isClosed_ = false;
  bool isReady_ = false;
};

using FramedConnectionRef = std::shared_ptr<FramedConnection>;

}  // namespace orva
