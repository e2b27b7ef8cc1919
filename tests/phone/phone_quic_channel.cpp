#include "phone/phone_quic_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>

#include "protocol/qba_security.h"

namespace orva::phone {

struct PhoneQuicChannel::Inbox {
  Inbox() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Inbox() {
    if (wake >= 0) ::close(wake);
  }

  void arrived(ByteView bytes) {
    {
      std::lock_guard guard(lock);
      pending.insert(pending.end(), bytes.begin(), bytes.end());
    }
    signal();
  }
  void ended(ChannelEnd why) {
    {
      std::lock_guard guard(lock);
      if (!end) end = std::move(why);
    }
    signal();
  }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake, &one, sizeof one);
  }

  const int wake;
  std::mutex lock;
  Bytes pending;
  std::size_t taken = 0;
  std::optional<ChannelEnd> end;
};

namespace {

ChannelEnd endOf(const net::NetError& error) {
  ChannelEnd end;
  end.description = error.description;
  switch (error.kind) {
    case net::NetError::Kind::tls:
      end.why = ChannelEnd::Why::tls;
      if (error.tls) {
        end.alert = error.tls->alert;
        end.alertSent = error.tls->alertSent;
      }
      break;
    case net::NetError::Kind::timedOut: end.why = ChannelEnd::Why::timedOut; break;
    case net::NetError::Kind::system:
    case net::NetError::Kind::dnsService:
      end.why = ChannelEnd::Why::system;
      end.code = error.code;
      break;
  }
  return end;
}

ChannelEnd hostClosed() {
  ChannelEnd end;
  end.why = ChannelEnd::Why::closeNotify;
  end.description = "the host closed the connection";
  return end;
}

std::uint32_t bodyLength(const Bytes& header) {
  return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
         static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

// The stream is read frame by frame, as the session protocol cuts it: a receive takes exactly
// what it asks for, and a header tells how much the next one may ask.
constexpr std::size_t kDoorFrameHeader = 5;

void readFrames(std::weak_ptr<net::QuicConnection> weak,
                std::shared_ptr<PhoneQuicChannel::Inbox> inbox);

void readBody(std::weak_ptr<net::QuicConnection> weak,
              std::shared_ptr<PhoneQuicChannel::Inbox> inbox, Bytes header) {
  auto connection = weak.lock();
  if (!connection) return;
  connection->receive(
      bodyLength(header),
      [weak, inbox, header](std::optional<Bytes> body, const std::optional<net::NetError>& error) {
        if (body) inbox->arrived(*body);
        if (error) return inbox->ended(endOf(*error));
        if (!body || body->size() != bodyLength(header)) return inbox->ended(hostClosed());
        readFrames(weak, inbox);
      });
}

void readFrames(std::weak_ptr<net::QuicConnection> weak,
                std::shared_ptr<PhoneQuicChannel::Inbox> inbox) {
  auto connection = weak.lock();
  if (!connection) return;
  connection->receive(kDoorFrameHeader, [weak, inbox](std::optional<Bytes> header,
                                                      const std::optional<net::NetError>& error) {
    if (header) inbox->arrived(*header);
    if (error) return inbox->ended(endOf(*error));
    if (!header || header->size() != kDoorFrameHeader) return inbox->ended(hostClosed());
    if (bodyLength(*header) == 0) return readFrames(weak, inbox);
    readBody(weak, inbox, std::move(*header));
  });
}

}  // namespace

PhoneQuicChannel::OpenResult PhoneQuicChannel::open(const net::Endpoint& endpoint,
                                                    std::vector<std::string> protocols,
                                                    Bytes pinnedKey,
                                                    std::chrono::milliseconds wait) {
  // The app opens the door with the door's own transport values.
  net::QuicParameters parameters = QBASecurity::punchListener(nullptr);
  parameters.applicationProtocols = std::move(protocols);
  auto queue = SerialQueue::make("qba.phone.quic", SerialQueue::QoS::userInteractive);
  auto connection = net::QuicConnection::connect(endpoint, parameters, std::move(pinnedKey));
  auto settled = std::make_shared<std::promise<std::optional<net::NetError>>>();
  auto inbox = std::make_shared<Inbox>();
  connection->setStateHandler([settled, inbox, once = std::make_shared<std::once_flag>()](
                                  net::ConnectionState state,
                                  const std::optional<net::NetError>& error) {
    if (state == net::ConnectionState::ready) {
      std::call_once(*once, [&] { settled->set_value(std::nullopt); });
    } else if (state == net::ConnectionState::failed || state == net::ConnectionState::cancelled) {
      const net::NetError failure = error.value_or(net::NetError{});
      std::call_once(*once, [&] { settled->set_value(failure); });
      inbox->ended(endOf(failure));
    }
  });
  connection->start(queue);
  auto outcome = settled->get_future();
  std::optional<net::NetError> failure;
  if (outcome.wait_for(wait) != std::future_status::ready) {
    failure = net::NetError{net::NetError::Kind::timedOut, ETIMEDOUT, "the handshake", {}};
  } else {
    failure = outcome.get();
  }
  if (failure) {
    connection->cancel();
    queue->sync([&] { connection->setStateHandler(nullptr); });
    return endOf(*failure);
  }
  readFrames(connection, inbox);
  return std::unique_ptr<PhoneQuicChannel>(
      new PhoneQuicChannel(std::move(queue), std::move(connection), std::move(inbox)));
}

PhoneQuicChannel::PhoneQuicChannel(SerialQueueRef queue,
                                   std::shared_ptr<net::QuicConnection> connection,
                                   std::shared_ptr<Inbox> inbox)
    : queue_(std::move(queue)), connection_(std::move(connection)), inbox_(std::move(inbox)) {}

PhoneQuicChannel::~PhoneQuicChannel() { shutdownBoth(); }

std::optional<Bytes> PhoneQuicChannel::exportKeyingMaterial(std::string_view label,
                                                            std::size_t length) const {
  if (!connection_) return std::nullopt;
  return connection_->exportKeyingMaterial(label, length);
}

// The wake-up is cleared before looking, so a frame that lands after the look wakes the next
// wait instead of being missed.
PhoneChannel::Progress PhoneQuicChannel::read(std::span<std::uint8_t> into) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto ignored = ::read(inbox_->wake, &count, sizeof count);
  std::lock_guard guard(inbox_->lock);
  const std::size_t available = inbox_->pending.size() - inbox_->taken;
  if (available == 0) return {0, inbox_->end};
  const std::size_t moved = std::min(available, into.size());
  std::memcpy(into.data(), inbox_->pending.data() + inbox_->taken, moved);
  inbox_->taken += moved;
  if (inbox_->taken == inbox_->pending.size()) {
    inbox_->pending.clear();
    inbox_->taken = 0;
  } else {
    inbox_->signal();  // more is waiting
  }
  return {moved, std::nullopt};
}

PhoneChannel::Progress PhoneQuicChannel::write(ByteView bytes) {
  {
    std::lock_guard guard(inbox_->lock);
    if (inbox_->end) return {0, inbox_->end};
  }
  if (!connection_) return {0, ChannelEnd{}};
  connection_->send(SendBuffer(bytes.begin(), bytes.end()), nullptr);
  return {bytes.size(), std::nullopt};
}

PhoneChannel::Shutdown PhoneQuicChannel::sendCloseNotify() {
  if (!connection_) return Shutdown::failed;
  connection_->cancel();
  return Shutdown::sent;
}

void PhoneQuicChannel::shutdownBoth() {
  if (!connection_) return;
  queue_->sync([&] { connection_->setStateHandler(nullptr); });
  // Let go without a cancel: the connection ends here without sending anything.
  connection_.reset();
  inbox_->ended(ChannelEnd{ChannelEnd::Why::closedByPhone, {}, false, 0, "dropped"});
}

int PhoneQuicChannel::socket() const { return inbox_->wake; }

std::optional<net::QuicTransportValues> PhoneQuicChannel::doorTransportValues() const {
  if (!connection_) return std::nullopt;
  return connection_->peerTransportValues();
}

}  // namespace orva::phone
