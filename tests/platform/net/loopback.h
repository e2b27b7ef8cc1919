#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/tls_psk_connection.h"
#include "platform/net/tls_psk_listener.h"

struct ssl_ctx_st;
struct ssl_st;

namespace orva::test {

// How long a test waits for an event that should come at once; only a broken build waits this out.
inline constexpr std::chrono::seconds kEventWait{10};

// Lets go of a queue once nothing else holds it, so its thread is joined here. A connection let
// go from its own queue takes the queue with it on that queue's thread; were that to happen while
// the test process exits, the thread would end after OpenSSL's exit clean-up and leave its
// per-thread random generators behind. Gives up (and lets go all the same) after the event wait.
void releaseWhenUnshared(SerialQueueRef& queue);

// A loopback TCP port nobody listens on at the moment of asking.
std::uint16_t unusedLoopbackPort();

// Things handed over from the queues, taken one by one by the test's thread.
template <class T>
class Inbox {
 public:
  // Without history the inbox lets go of an item once it is taken, for items that hold more.
  explicit Inbox(bool keepHistory = true) : keepHistory_(keepHistory) {}

  void push(T value) {
    // Notified under the lock: a taker that got the item may destroy the inbox right after.
    std::lock_guard lock(lock_);
    if (keepHistory_) history_.push_back(value);
    items_.push_back(std::move(value));
    arrived_.notify_all();
  }

  // The next item, or nothing when none came in time.
  std::optional<T> take(std::chrono::milliseconds wait = kEventWait) {
    std::unique_lock lock(lock_);
    if (!arrived_.wait_for(lock, wait, [&] { return !items_.empty(); })) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  // Everything pushed so far, taken or not.
  std::vector<T> history() const {
    std::lock_guard lock(lock_);
    return history_;
  }

 private:
  const bool keepHistory_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<T> items_;
  std::vector<T> history_;
};

using StateReport = std::pair<net::ConnectionState, std::optional<net::NetError>>;

// A connection started on a queue, every state it reports kept in order.
class WatchedConnection {
 public:
  // `ownsQueue`: nothing but the connection shares the queue, so it is let go of (and its thread
  // joined) here once the connection has let go of it too.
  WatchedConnection(net::ConnectionRef connection, SerialQueueRef queue, bool ownsQueue = false);
  ~WatchedConnection();
  WatchedConnection(const WatchedConnection&) = delete;
  WatchedConnection& operator=(const WatchedConnection&) = delete;

  // Waits for the next report that is not preparing.
  std::optional<StateReport> settled();
  // Waits until ready; false (with the report) when it ended otherwise.
  bool waitReady();

  // Receives on the queue and waits for the result.
  std::pair<std::optional<Bytes>, std::optional<net::NetError>> receive(std::size_t length);
  // Sends and waits for the completion.
  std::optional<net::NetError> send(SendBuffer bytes);

  // Every report so far, after the queue has run what was posted before the call.
  std::vector<StateReport> reports();

  net::TlsPskConnection& tls() { return static_cast<net::TlsPskConnection&>(*connection); }

  net::ConnectionRef connection;
  SerialQueueRef queue;
  Inbox<StateReport> states;

 private:
  const bool ownsQueue_;
};

using ListenerReports = Inbox<std::pair<net::ListenerState, std::optional<net::NetError>>>;

// Whether the listener's next report is that it is ready; fails the test when it is not.
bool nextReportIsReady(ListenerReports& states);

// The listener's port once it reports ready; 0, failing the test, when it reports anything else.
template <class Listener>
std::uint16_t portWhenReady(ListenerReports& states, const Listener& listener) {
  return nextReportIsReady(states) ? listener.port().value_or(0) : 0;
}
// The next connection the listener handed over; none, failing the test, when none comes.
net::ConnectionRef takeAccepted(Inbox<net::ConnectionRef>& connections);

// A listener on loopback with its own queue, handing accepted connections to the test.
class LoopbackListener {
 public:
  explicit LoopbackListener(net::TlsPskParameters parameters,
                            std::optional<std::uint16_t> port = std::nullopt,
                            std::shared_ptr<mdns::ServicePublisherFactory> publishers = nullptr);
  ~LoopbackListener();

  // The port once ready; fails the test when the listener reports something else.
  std::uint16_t waitReady();
  // The next accepted connection, started on a queue of its own.
  std::unique_ptr<WatchedConnection> nextConnection();
  net::ConnectionRef nextUnstarted();
  void cancel();

  net::TlsPskParameters parameters;
  SerialQueueRef queue;
  std::shared_ptr<net::TlsPskListener> listener;
  ListenerReports states;
  // Accepted connections hold their queues: kept no longer than until the test takes them.
  Inbox<net::ConnectionRef> connections{/*keepHistory=*/false};
};

// 32 bytes made from one seed byte, enough to tell keys apart.
Bytes keyOf(std::uint8_t seed);
net::TlsPskParameters parametersWith(std::vector<net::PreSharedKey> keys);

// A client of ours, started on a queue of its own.
std::unique_ptr<WatchedConnection> connectClient(std::uint16_t port, net::PreSharedKey key,
                                                 std::string host = "127.0.0.1");

// A plain blocking TCP socket connected to the port on loopback; -1 on failure.
int connectTcp(std::uint16_t port, const std::string& host = "127.0.0.1");

SendBuffer bufferOf(const Bytes& bytes);

// A blocking OpenSSL client with settings of the test's choosing: the peers our own client is
// never meant to be. It starts as a TLS 1.2 client offering ECDHE-PSK-CHACHA20-POLY1305 and `key`;
// `configure` changes that.
class RawTlsClient {
 public:
  RawTlsClient(std::uint16_t port, net::PreSharedKey key,
               const std::function<void(ssl_ctx_st*)>& configure = {});
  ~RawTlsClient();
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  bool handshake();
  bool write(ByteView bytes);
  // Closes the socket without a close_notify.
  void closeAbruptly();

  const net::PreSharedKey& key() const { return key_; }

 private:
  net::PreSharedKey key_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* session_ = nullptr;
  int socket_ = -1;
};

}  // namespace orva::test
