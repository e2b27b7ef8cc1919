#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/websocket_transport.h"
#include "remote/rendezvous_keys.h"
#include "remote/rendezvous_message.h"

namespace orva::test {

// The phone's side of a rendezvous room, for tests: it enters the room through the test server's
// guest door with the room's guest token, posts sealed offers and reads the sealed answers. Its
// calls block the test's thread until the server has answered or `limit` has passed.
class RendezvousGuest {
 public:
  static constexpr auto kLimit = std::chrono::seconds(10);

  explicit RendezvousGuest(RendezvousKeys keys);
  ~RendezvousGuest();
  RendezvousGuest(const RendezvousGuest&) = delete;
  RendezvousGuest& operator=(const RendezvousGuest&) = delete;

  // `socketURL` is the server's base as "ws://" or "wss://"; true once the room took us in.
  bool enter(const std::string& socketURL);

  // Seals the offer under a fresh nonce and posts it with a fresh id, which it returns.
  std::string postOffer(const RendezvousMessage& offer);
  void sendText(const std::string& text);

  // The next answer to offer `id`, opened; nothing when none came or it does not open.
  std::optional<RendezvousMessage> answerTo(const std::string& id);

 private:
  void handle(const net::WebSocketEvent& event);

  const RendezvousKeys keys_;
  SerialQueueRef queue_;
  std::shared_ptr<net::WebSocketTransport> transport_;
  std::optional<net::WebSocketTransport::ConnectionID> connection_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<bool> entered_;
  std::deque<std::string> texts_;
};

}  // namespace orva::test
