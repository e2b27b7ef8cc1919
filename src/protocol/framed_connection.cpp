#include "protocol/framed_connection.h"

#include <utility>

#include "platform/log/logger.h"

namespace orva {
namespace {

constexpr Logger kConnectionLog(LogCategory::session);

// A failure must never be reported as an orderly end, even when the connection gave no reason.
net::NetError failureOf(const std::optional<net::NetError>& error) {
  if (error) return *error;
  net::NetError failure;
  failure.description = "connection failed";
  return failure;
}

std::uint32_t littleEndianU32(const Bytes& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::shared_ptr<FramedConnection> FramedConnection::make(net::ConnectionRef connection,
                                                         SerialQueueRef queue) {
  return std::shared_ptr<FramedConnection>(
      new FramedConnection(std::move(connection), std::move(queue)));
}

FramedConnection::FramedConnection(net::ConnectionRef connection, SerialQueueRef queue)
    : connection_(std::move(connection)), queue_(std::move(queue)) {}

void FramedConnection::start(bool alreadyReady) {
  connection_->setStateHandler(
      [weak = weak_from_this()](net::ConnectionState state,
                                const std::optional<net::NetError>& error) {
        // A local owner: finish() replaces this handler while it runs.
        if (auto self = weak.lock()) self->stateChanged(state, error);
      });
  if (!alreadyReady) {
    connection_->start(queue_);
    return;
  }
  // The door that handed the connection over has started it already; starting it again would
  // reset it, so only its present state is taken into account.
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->lookAtCurrentState();
  });
}

void FramedConnection::lookAtCurrentState() {
  switch (connection_->state()) {
    case net::ConnectionState::failed: finish(failureOf(std::nullopt)); break;
    case net::ConnectionState::cancelled: finish(std::nullopt); break;
    default: becameReady(); break;
  }
}

void FramedConnection::stateChanged(net::ConnectionState state,
                                    const std::optional<net::NetError>& error) {
  switch (state) {
    case net::ConnectionState::waiting:
      if (onWaiting) onWaiting(failureOf(error));
      break;
    case net::ConnectionState::failed: finish(failureOf(error)); break;
    case net::ConnectionState::ready: becameReady(); break;
    case net::ConnectionState::cancelled: finish(std::nullopt); break;
    case net::ConnectionState::setup:
    case net::ConnectionState::preparing: break;
  }
}

void FramedConnection::becameReady() {
  if (isClosed_ || isReady_) return;
  isReady_ = true;
  if (onReady) onReady();
  readHeader();
}

void FramedConnection::readHeader() {
  if (isClosed_) return;  // the owner's callback may have ended things
  connection_->receive(kHeaderSize,
                       [weak = weak_from_this()](std::optional<Bytes> content,
                                                 const std::optional<net::NetError>& error) {
                         auto self = weak.lock();
                         if (!self || self->isClosed_) return;
                         self->headerArrived(content, error);
                       });
}

void FramedConnection::headerArrived(const std::optional<Bytes>& content,
                                     const std::optional<net::NetError>& error) {
  if (error) return finish(error);
  // No content or a short header: the peer ended the stream.
  if (!content || content->size() != kHeaderSize) return finish(std::nullopt);

  const std::uint32_t length = littleEndianU32(*content);
  const std::uint8_t rawType = (*content)[4];
  if (static_cast<std::int64_t>(length) > maxIncomingBytes) {
    // Never read a body this large: the peer breaks the protocol or tries to exhaust memory.
    kConnectionLog.error("frame of {} bytes over the limit of {}: closing", length,
                         maxIncomingBytes);
    return finish(std::nullopt);
  }
  if (length == 0) {
    deliver(rawType, Bytes{});
    return readHeader();
  }
  readBody(rawType, length);
}

void FramedConnection::readBody(std::uint8_t rawType, std::uint32_t length) {
  connection_->receive(
      length, [weak = weak_from_this(), rawType, length](
                  std::optional<Bytes> content, const std::optional<net::NetError>& error) {
        auto self = weak.lock();
        if (!self || self->isClosed_) return;
        self->bodyArrived(rawType, length, std::move(content), error);
      });
}

void FramedConnection::bodyArrived(std::uint8_t rawType, std::uint32_t length,
                                   std::optional<Bytes> content,
                                   const std::optional<net::NetError>& error) {
  if (error) return finish(error);
  if (!content || content->size() != length) return finish(std::nullopt);
  deliver(rawType, std::move(*content));
  readHeader();
}

// A type this build does not know is read whole and dropped, so a newer phone can add messages.
void FramedConnection::deliver(std::uint8_t rawType, Bytes body) {
  const auto type = messageType(rawType);
  if (type && onMessage) onMessage(*type, std::move(body));
}

void FramedConnection::send(Frame frame) {
  const auto count = static_cast<std::int64_t>(frame.size());
  {
    std::lock_guard guard(lock_);
    queuedBytes_ += count;
  }
  // A failed send is not reported here: the read side sees the broken connection.
  connection_->send(std::move(frame),
                    [weak = weak_from_this(), count](const std::optional<net::NetError>&) {
                      if (auto self = weak.lock()) self->sendCompleted(count);
                    });
}

void FramedConnection::sendCompleted(std::int64_t count) {
  std::lock_guard guard(lock_);
  queuedBytes_ -= count;
}

std::int64_t FramedConnection::queuedBytes() const {
  std::lock_guard guard(lock_);
  return queuedBytes_;
}

void FramedConnection::close() {
  queue_->async([self = shared_from_this()] { self->finish(std::nullopt); });
}

void FramedConnection::finish(const std::optional<net::NetError>& error) {
  if (isClosed_) return;
  isClosed_ = true;
  // The error may belong to the handler being removed below.
  const std::optional<net::NetError> reason = error;
  connection_->setStateHandler(nullptr);
  connection_->cancel();

  // Nothing may call back into the owner once it has heard of the end.
  auto closed = std::exchange(onClose, nullptr);
  onReady = nullptr;
  onWaiting = nullptr;
  onMessage = nullptr;
  if (closed) closed(reason);
}

}  // namespace orva
