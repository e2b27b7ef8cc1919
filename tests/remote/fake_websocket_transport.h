#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/net/websocket_transport.h"

namespace orva::test {

// A WebSocket transport that connects nowhere: it records what its user asks for, and the test
// plays the server by delivering events and send completions on the user's queue.
class FakeWebSocketTransport final : public net::WebSocketTransport {
 public:
  struct Attempt {
    ConnectionID id = 0;
    net::WebSocketRequest request;
    EventHandler handler;
    std::optional<std::uint16_t> closedWith;
    int pings = 0;
  };
  struct Sent {
    ConnectionID id = 0;
    std::string text;
    SendCompletion completion;
  };

  explicit FakeWebSocketTransport(QueueRef queue) : queue_(std::move(queue)) {}

  ConnectionID open(net::WebSocketRequest request, EventHandler handler) override {
    std::lock_guard guard(lock_);
    const ConnectionID id = nextID_++;
    attempts_.push_back({id, std::move(request), std::move(handler), std::nullopt, 0});
    return id;
  }
  void sendText(ConnectionID id, std::string text, SendCompletion completion) override {
    std::lock_guard guard(lock_);
    sent_.push_back({id, std::move(text), std::move(completion)});
  }
  void ping(ConnectionID id) override {
    std::lock_guard guard(lock_);
    if (auto* attempt = find(id)) ++attempt->pings;
  }
  void close(ConnectionID id, std::uint16_t code) override {
    std::lock_guard guard(lock_);
    if (auto* attempt = find(id)) attempt->closedWith = code;
  }

  // --- the test's side ---

  std::vector<Attempt> attempts() const {
    std::lock_guard guard(lock_);
    return attempts_;
  }
  Attempt last() const {
    std::lock_guard guard(lock_);
    return attempts_.empty() ? Attempt{} : attempts_.back();
  }
  std::vector<Sent> sent() const {
    std::lock_guard guard(lock_);
    return sent_;
  }
  std::vector<std::string> sentTexts() const {
    std::vector<std::string> texts;
    for (const auto& sent : sent()) texts.push_back(sent.text);
    return texts;
  }

  // Delivers an event of connection `id` (by default the latest) on the user's queue, as the
  // real transport does, even for a connection its user has closed.
  void deliver(net::WebSocketEvent event, std::optional<ConnectionID> id = std::nullopt) {
    Attempt attempt;
    {
      std::lock_guard guard(lock_);
      const ConnectionID target = id.value_or(attempts_.empty() ? 0 : attempts_.back().id);
      if (auto* found = find(target)) attempt = *found;
    }
    if (!attempt.handler) return;
    queue_->async([attempt, event = std::move(event)] { attempt.handler(attempt.id, event); });
  }

  // Completes the `index`th send on the user's queue.
  void complete(std::size_t index, std::optional<net::WebSocketSendError> error = std::nullopt) {
    SendCompletion completion;
    {
      std::lock_guard guard(lock_);
      completion = sent_.at(index).completion;
    }
    if (!completion) return;
    queue_->async([completion, error] { completion(error); });
  }

 private:
  Attempt* find(ConnectionID id) {
    for (auto& attempt : attempts_) {
      if (attempt.id == id) return &attempt;
    }
    return nullptr;
  }

  const QueueRef queue_;
  mutable std::mutex lock_;
  ConnectionID nextID_ = 1;
  std::vector<Attempt> attempts_;
  std::vector<Sent> sent_;
};

}  // namespace orva::test
