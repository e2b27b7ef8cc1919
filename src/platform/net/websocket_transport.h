#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orva::net {

// What a WebSocket client connection reports, in order: opened, then any number of texts and
// pongs, then at most one end (closed or failed), after which nothing more comes.
struct WebSocketEvent {
  struct Opened {
    friend bool operator==(const Opened&, const Opened&) = default;
  };
  // A whole text message. Binary messages are not reported. The next message is read only
  // after the handler has run for this one, so a peer that sends faster than the queue handles
  // waits, and no more than one text stands on the queue at a time.
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // The answer to a ping of ours.
  struct Pong {
    friend bool operator==(const Pong&, const Pong&) = default;
  };
  // The peer closed the connection with a close frame carrying `code`.
  struct Closed {
    std::uint16_t code = 0;
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  // The connection could not be made or broke: name resolution, connecting, TLS (a certificate
  // that is not trusted or not for the host), the upgrade (`status` holds the HTTP status of a
  // refused upgrade), the time limit, a message over the size limit or a broken stream.
  struct Failed {
    std::optional<int> status;
    std::string description;  // for the log; never holds the URL
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  std::variant<Opened, Text, Pong, Closed, Failed> value;
  friend bool operator==(const WebSocketEvent&, const WebSocketEvent&) = default;
};

// Why a text could not be sent: the error's domain and its code, as the log shows them.
struct WebSocketSendError {
  std::string domain;
  int code = 0;
  friend bool operator==(const WebSocketSendError&, const WebSocketSendError&) = default;
};

struct WebSocketRequest {
  std::string url;  // "ws://" or "wss://" with host, optional port and path
  std::vector<std::pair<std::string, std::string>> headers;  // added to the upgrade request
};

// WebSocket client connections. Each connection has a number of its own, never reused, that
// tags all it reports, so reports of a connection its owner has since replaced can be told
// apart and dropped. Every event and completion runs on the queue the transport reports to;
// calls may come from any thread.
class WebSocketTransport {
 public:
  using ConnectionID = std::uint64_t;
  using EventHandler = std::function<void(ConnectionID, const WebSocketEvent&)>;
  using SendCompletion = std::function<void(const std::optional<WebSocketSendError>&)>;

  virtual ~WebSocketTransport() = default;

  // Starts connecting; events go to `handler`, never before this call has returned.
  virtual ConnectionID open(WebSocketRequest request, EventHandler handler) = 0;
  // Sends one text message after those sent before it. The completion (which may be empty) runs
  // exactly once: after the message was written, or with the error that kept it from being
  // written.
  virtual void sendText(ConnectionID connection, std::string text, SendCompletion completion) = 0;
  // A WebSocket ping; its pong comes as an event, its failure as the connection's end.
  virtual void ping(ConnectionID connection) = 0;
  // Closes with the close code (or gives up the attempt). The handler hears nothing more, though
  // an event already on its way to the queue may still arrive.
  virtual void close(ConnectionID connection, std::uint16_t code) = 0;
};

}  // namespace orva::net
