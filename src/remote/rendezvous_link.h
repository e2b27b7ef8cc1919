#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/work_item.h"
#include "platform/log/logger.h"
#include "platform/net/url.h"
#include "platform/net/websocket_transport.h"
#include "remote/rendezvous_keys.h"

namespace orva {

// This computer's connection to one room of the rendezvous server: it hands the phone's sealed
// offers to its owner, sends our sealed answers, keeps the connection alive with a WebSocket
// ping every 30 s and a text "ping" every 120 s, connects again after a back-off that respects
// the server's refusals, and can ask the server to forget the room. Confined to the main queue.
class RendezvousLink : public std::enable_shared_from_this<RendezvousLink> {
 public:
  struct State {
    // The last attempt failed, `failures` times in a row; `status` is the HTTP status the
    // server refused the upgrade with, if any.
    struct Failing {
      int failures = 0;
      std::optional<int> status;
      friend bool operator==(const Failing&, const Failing&) = default;
    };
    struct Stopped {
      friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    // A first attempt is under way (after a stop or a reconnect at once).
    struct Connecting {
      friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    struct Ready {
      friend bool operator==(const Ready&, const Ready&) = default;
    };

    static State failing(int failures, std::optional<int> status) {
      return {Failing{failures, status}};
    }
    static State stopped() { return {Stopped{}}; }
    static State connecting() { return {Connecting{}}; }
    static State ready() { return {Ready{}}; }

    template <class Case>
    bool is() const {
      return std::holds_alternative<Case>(value);
    }

    std::variant<Stopped, Connecting, Ready, Failing> value = Stopped{};
    friend bool operator==(const State&, const State&) = default;
  };

  static constexpr Duration kPingInterval = std::chrono::seconds(30);
  static constexpr Duration kTextPingInterval = std::chrono::seconds(120);
  static constexpr Duration kPongWait = std::chrono::seconds(10);
  static constexpr Duration kForgetLimit = std::chrono::seconds(10);
  // A connection that lasted this long counts as a success: its end starts the waits over.
  static constexpr Duration kLastedLongEnough = std::chrono::seconds(60);

  static constexpr std::uint16_t kNormalClosure = 1000;
  static constexpr std::uint16_t kGoingAway = 1001;

  // `name` is the link's name in every log line ("room 1", "QR room"): never the room id.
  static std::shared_ptr<RendezvousLink> make(RendezvousKeys keys, net::Url base, std::string name,
                                              std::shared_ptr<net::WebSocketTransport> transport,
                                              QueueRef mainQueue);
  ~RendezvousLink();
  RendezvousLink(const RendezvousLink&) = delete;
  RendezvousLink& operator=(const RendezvousLink&) = delete;

  // Every well-formed offer: its id and box.
  std::function<void(const std::string& id, const std::string& box)> onOffer;
  // After every change of the state.
  std::function<void(const State&)> onState;

  // Connects unless deleting the room or already busy: from stopped with the failure count at
  // 0, from failing only when neither an attempt nor a retry is pending.
  void start();
  // Closes with the close code and stops; the failure count goes back to 0.
  void stop(std::uint16_t code);
  // Drops the connection and connects again at once; nothing while deleting the room, stopped,
  // or refused by the server with 403 or 429.
  void reconnectNow();
  // Asks the server to delete the room (connecting first if need be), then stops; `done` runs
  // exactly once, at the latest after 10 s.
  void forget(std::function<void()> done);
  // Sends our answer if the link is ready; otherwise it is dropped.
  void sendAnswer(const std::string& id, const std::string& box);

  const State& state() const { return state_; }
  const RendezvousKeys& keys() const { return keys_; }
  const std::string& name() const { return name_; }

 private:
  using ConnectionID = net::WebSocketTransport::ConnectionID;

  RendezvousLink(RendezvousKeys keys, net::Url base, std::string name,
                 std::shared_ptr<net::WebSocketTransport> transport, QueueRef mainQueue);

  void open();
  void handle(ConnectionID connection, const net::WebSocketEvent& event);
  void opened();
  void received(const std::string& text);
  void ended(std::optional<int> status, std::uint16_t closeCode);
  void tearDown(std::uint16_t code);
  void startPings();
  void protocolPing();
  void pongArrived();
  void noPong();
  void scheduleRetry(Duration delay);
  void sendForget();
  void finishForgetting(bool sent);
  void setState(State state);
  bool isCurrent(std::optional<ConnectionID> connection) const;
  static void cancel(WorkItemRef& item);

  const RendezvousKeys keys_;
  const net::Url base_;
  const std::string name_;
  const std::shared_ptr<net::WebSocketTransport> transport_;
  const QueueRef mainQueue_;
  const Logger log_{LogCategory::punch};

  State state_;
  std::optional<ConnectionID> connection_;
  std::optional<Uptime> openedAt_;
  int failures_ = 0;
  WorkItemRef retryWork_;
  RepeatingTimerRef pingTimer_;
  RepeatingTimerRef textPingTimer_;
  WorkItemRef pongWait_;
  std::optional<std::function<void()>> forgotten_;  // set while deleting the room
  WorkItemRef forgetCap_;
};

}  // namespace orva
