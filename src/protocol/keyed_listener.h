#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/work_item.h"
#include "platform/net/listener.h"
#include "protocol/qba_security.h"

namespace orva {

// How long a listener waits before binding again after consecutive failures.
namespace ListenerRetry {

using namespace std::chrono_literals;

inline constexpr std::array<std::chrono::milliseconds, 7> delays = {500ms, 1s,  2s, 5s,
                                                                    10s,   30s, 60s};

// The delay after the n-th consecutive failure (counting from 1); the last entry repeats.
constexpr std::chrono::milliseconds delayAfter(int failures) {
  const int index = failures < 1 ? 0
                                 : (failures > static_cast<int>(delays.size())
                                        ? static_cast<int>(delays.size()) - 1
                                        : failures - 1);
  return delays[static_cast<std::size_t>(index)];
}

}  // namespace ListenerRetry

// The host's TLS-PSK listener. Binds again whenever its owner asks, taking the current key list
// at every bind, so a changed list only needs reload(). Prefers one port, retries failures with a
// growing delay and, after `moveAfter` failures in a row, lets the system choose the port.
//
// Confined to the owner's queue: every method is called there and every callback runs there.
// Made through make() so that handlers and the delayed rebind can hold it weakly.
class KeyedListener : public std::enable_shared_from_this<KeyedListener> {
 public:
  using Completion = std::function<void()>;

  static std::shared_ptr<KeyedListener> make(std::string name, SerialQueueRef queue,
                                             std::shared_ptr<net::ListenerFactory> factory);

  KeyedListener(const KeyedListener&) = delete;
  KeyedListener& operator=(const KeyedListener&) = delete;
  ~KeyedListener();

  // Asked at every bind and whenever reload() compares key signatures.
  std::function<std::vector<QBASecurity::PSK>()> keys = [] {
    return std::vector<QBASecurity::PSK>{};
  };
  // The port to ask for; none lets the system choose.
  std::function<std::optional<std::uint16_t>()> preferredPort = [] {
    return std::optional<std::uint16_t>{};
  };
  // Advertised while the listener is ready, when present.
  std::optional<net::ServiceDescription> service;
  // After this many consecutive failures the next bind asks for any port; none: never move.
  std::optional<int> moveAfter = 3;

  // onPreferred: the bind asked for the preferred port and got it. hadFailures: binds failed
  // before this one became ready.
  std::function<void(std::uint16_t port, bool onPreferred, bool hadFailures)> onReady;
  // A text for the user, at the first and the seventh consecutive failure.
  std::function<void(const std::string& text)> onFailed;
  // A new incoming connection, neither started nor cancelled: the owner does both.
  std::function<void(net::ConnectionRef)> onConnection;

  void start(Completion then = {});
  // Binds again when the key list changed since the bind (or no listener is ready); otherwise
  // calls `then` at once.
  void reload(Completion then = {});
  void stop();
  // Withdraws the advertised name and registers it again, when ready with a service.
  void advertiseAgain();

  // The bound port while a listener exists and is ready.
  std::optional<std::uint16_t> port() const;

  const std::string& name() const { return name_; }

  // SHA-256 over each key's identity, a zero byte and its key bytes, in list order.
  static Bytes keySignature(const std::vector<QBASecurity::PSK>& keys);

 private:
  // What a bind asked for, remembered by its state handler.
  struct BindRequest {
    bool moved = false;
    std::optional<std::uint16_t> requested;
  };

  KeyedListener(std::string name, SerialQueueRef queue,
                std::shared_ptr<net::ListenerFactory> factory);

  void restart(Completion then);
  void bind();
  void installHandlers(const net::ListenerRef& listener, BindRequest request);
  void listenerStateChanged(const net::ListenerRef& from, BindRequest request,
                            net::ListenerState state, const std::optional<net::NetError>& error);
  void becameReady(const net::ListenerRef& listener, BindRequest request);
  void startedWaiting(const std::optional<net::NetError>& error);
  void listenerFailed(const net::ListenerRef& listener, const std::optional<net::NetError>& error);
  void bindFailed(const std::string& reason);
  void rebindDue();
  void finishRestart();
  Bytes signature() const;
  void cancelRebind();

  const std::string name_;
  const SerialQueueRef queue_;
  const std::shared_ptr<net::ListenerFactory> factory_;

  net::ListenerRef listener_;
  bool listenerReady_ = false;
  bool wanted_ = false;
  bool restarting_ = false;
  bool restartPending_ = false;
  std::vector<Completion> whenListening_;
  std::optional<Bytes> boundSignature_;
  int failures_ = 0;
  WorkItemRef rebindWork_;
};

using KeyedListenerRef = std::shared_ptr<KeyedListener>;

}  // namespace orva
