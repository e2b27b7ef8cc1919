#include "platform/net/beast_websocket_transport.h"

// Boost.Asio's headers want <utility> before them under g++ 12 in C++20.
#include <utility>

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/check.h"

namespace orva::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// Where a ws or wss URL leads: what to resolve and connect to, and what the upgrade request names.
struct Target {
  bool secure = false;
  std::string host;        // without brackets: what is resolved, verified and named by SNI
  std::string port;        // "80" or "443" unless the URL gives one
  std::string hostHeader;  // the URL's host and port as written
  std::string path;        // path and query, at least "/"
};

bool isPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string_view::npos &&
         std::stoi(std::string(text)) <= 65535;
}

std::optional<Target> targetOf(std::string_view url) {
  Target target;
  if (url.starts_with("wss://")) {
    target.secure = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
  std::string_view authority = url.substr(0, authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);  // credentials in a URL are not sent anywhere
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || (!port.empty() && !isPort(port))) return std::nullopt;
  target.host = host;
  target.port = port.empty() ? (target.secure ? "443" : "80") : std::string(port);
  target.hostHeader = authority;

  std::string_view path = url.substr(authorityEnd);
  path = path.substr(0, std::min(path.find('#'), path.size()));
  target.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  return target;
}

bool isAddress(const std::string& host) {
  ErrorCode error;
  asio::ip::make_address(host, error);
  return !error;
}

WebSocketSendError sendErrorOf(const ErrorCode& error) {
  return {error.category().name(), error.value()};
}

// The way from the reporting queue back to the transport's thread. Work handed back after the
// transport has gone is dropped: the thread and its context are no more.
class WayBack {
 public:
  explicit WayBack(asio::io_context& io) : io_(&io) {}

  void post(std::function<void()> work) {
    std::lock_guard hold(lock_);
    if (io_) asio::post(*io_, std::move(work));
  }

  void shut() {
    std::lock_guard hold(lock_);
    io_ = nullptr;
  }

 private:
  std::mutex lock_;
  asio::io_context* io_;
};

// What one connection needs of the transport.
struct Context {
  asio::io_context& io;
  ssl::context& tls;
  QueueRef queue;
  BeastWebSocketTransport::Options options;
  std::shared_ptr<WayBack> wayBack;
};

// One connection, confined to the transport's thread.
class Session {
 public:
  virtual ~Session() = default;
  virtual void start() = 0;
  virtual void send(std::string text, WebSocketTransport::SendCompletion completion) = 0;
  virtual void ping() = 0;
  // Ends the connection (or the attempt) without reporting anything more.
  virtual void close(std::uint16_t code) = 0;
};

template <class Layer>
class Connection final : public Session, public std::enable_shared_from_this<Connection<Layer>> {
  static constexpr bool kSecure = !std::is_same_v<Layer, beast::tcp_stream>;

 public:
  Connection(const Context& context, WebSocketTransport::ConnectionID id, Target target,
             std::vector<std::pair<std::string, std::string>> headers,
             WebSocketTransport::EventHandler handler, std::function<void()> finished)
      : context_(context),
        id_(id),
        target_(std::move(target)),
        headers_(std::move(headers)),
        handler_(std::move(handler)),
        finished_(std::move(finished)),
        resolver_(context.io),
        deadline_(context.io),
        ws_(makeStream(context)) {}

  void start() override {
    deadline_.expires_after(context_.options.openLimit);
    deadline_.async_wait([self = this->shared_from_this()](const ErrorCode& error) {
      if (!error) self->timeUp();
    });
    resolver_.async_resolve(
        target_.host, target_.port,
        [self = this->shared_from_this()](const ErrorCode& error,
                                          const tcp::resolver::results_type& results) {
          self->resolved(error, results);
        });
  }

  void send(std::string text, WebSocketTransport::SendCompletion completion) override {
    if (ended_ || closing_) {
      complete(completion, asio::error::not_connected);
      return;
    }
    outgoing_.push_back({std::move(text), std::move(completion)});
    if (opened_ && !writing_) writeNext();
  }

  void ping() override {
    if (!opened_ || ended_ || closing_ || pinging_) return;
    pinging_ = true;
    ws_.async_ping(
        {}, [self = this->shared_from_this()](const ErrorCode& error) { self->pinged(error); });
  }

  void close(std::uint16_t code) override {
    handler_ = nullptr;
    if (closing_) return;
    closing_ = true;
    closeCode_ = code;
    dropOutgoing();
    if (!opened_ || ended_) {
      abandon();
      return;
    }
    if (!writing_ && !pinging_) closeHandshake();  // else once they are done
  }

 private:
  struct Outgoing {
    std::string text;
    WebSocketTransport::SendCompletion completion;
  };

  static websocket::stream<Layer> makeStream(const Context& context) {
    if constexpr (kSecure) {
      return websocket::stream<Layer>(context.io, context.tls);
    } else {
      return websocket::stream<Layer>(context.io);
    }
  }

  // --- opening ---

  void timeUp() {
    if (opened_ || ended_) return;
    timedOut_ = true;
    abandon();
  }

  void resolved(const ErrorCode& error, const tcp::resolver::results_type& results) {
    if (error) return fail(error);
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = this->shared_from_this()](const ErrorCode& error, const tcp::endpoint&) {
          self->connected(error);
        });
  }

  void connected(const ErrorCode& error) {
    if (error) return fail(error);
    if constexpr (kSecure) {
      auto& tls = ws_.next_layer();
      // Names go by SNI; an address may not (RFC 6066), it is checked against the IP entries.
      if (!isAddress(target_.host) &&
          SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str()) != 1) {
        return fail(asio::error::invalid_argument);
      }
      tls.set_verify_mode(ssl::verify_peer);
      tls.set_verify_callback(ssl::host_name_verification(target_.host));
      tls.async_handshake(ssl::stream_base::client,
                          [self = this->shared_from_this()](const ErrorCode& error) {
                            if (error) return self->fail(error);
                            self->upgrade();
                          });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    ws_.set_option(
        websocket::stream_base::decorator([headers = headers_](websocket::request_type& request) {
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    // The close handshake gets the same limit; pings are our owner's, not Beast's.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = context_.options.openLimit;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(context_.options.mostMessageBytes);
    // Called only while a read runs, which holds the connection.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) report(WebSocketEvent{WebSocketEvent::Pong{}});
    });
    ws_.async_handshake(
        response_, target_.hostHeader, target_.path,
        [self = this->shared_from_this()](const ErrorCode& error) { self->upgraded(error); });
  }

  void upgraded(const ErrorCode& error) {
    if (error) {
      std::optional<int> status;
      if (error == websocket::error::upgrade_declined) status = response_.result_int();
      return fail(error, status);
    }
    deadline_.cancel();
    opened_ = true;
    report(WebSocketEvent{WebSocketEvent::Opened{}});
    readNext();
    if (!outgoing_.empty()) writeNext();
  }

  // --- open ---

  void readNext() {
    ws_.async_read(incoming_, [self = this->shared_from_this()](
                                  const ErrorCode& error, std::size_t) { self->read(error); });
  }

  void read(const ErrorCode& error) {
    if (error == websocket::error::closed) return end(WebSocketEvent::Closed{ws_.reason().code});
    if (error) return fail(error);
    const bool text = ws_.got_text();
    std::string message = text ? beast::buffers_to_string(incoming_.data()) : std::string();
    incoming_.consume(incoming_.size());
    if (text) {
      reportThenRead(WebSocketEvent{WebSocketEvent::Text{std::move(message)}});
    } else {
      readNext();
    }
  }

  // The next message is read only once the handler has run for this one: a peer that sends
  // faster than the queue handles waits in the socket instead of filling our memory.
  void reportThenRead(WebSocketEvent event) {
    // Closed by its owner: nothing more is reported, and the close handshake reads what is left.
    if (!handler_) return;
    context_.queue->async([handler = handler_, id = id_, event = std::move(event),
                           wayBack = context_.wayBack, weak = this->weak_from_this()] {
      handler(id, event);
      // The connection is only ever touched on the transport's thread.
      wayBack->post([weak] {
        if (auto self = weak.lock()) self->readOnUnlessEnding();
      });
    });
  }

  void readOnUnlessEnding() {
    if (!ended_ && !closing_) readNext();
  }

  void writeNext() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(outgoing_.front().text),
                    [self = this->shared_from_this()](const ErrorCode& error, std::size_t) {
                      self->written(error);
                    });
  }

  void written(const ErrorCode& error) {
    writing_ = false;
    if (!outgoing_.empty()) {
      complete(outgoing_.front().completion, error);
      outgoing_.pop_front();
    }
    if (error) return fail(error);
    if (closing_) {
      if (!pinging_) closeHandshake();
    } else if (!outgoing_.empty()) {
      writeNext();
    }
  }

  void pinged(const ErrorCode& error) {
    pinging_ = false;
    if (error) return fail(error);
    if (closing_ && !writing_) closeHandshake();
  }

  void closeHandshake() {
    if (ended_) return finish();
    ws_.async_close(closeCode_, [self = this->shared_from_this()](const ErrorCode&) {
      beast::get_lowest_layer(self->ws_).close();
      self->finish();
    });
  }

  // --- ending ---

  void fail(const ErrorCode& error, std::optional<int> status = std::nullopt) {
    const std::string description = timedOut_ ? "timed out" : error.message();
    end(WebSocketEvent::Failed{status, description});
  }

  template <class Ending>
  void end(Ending ending) {
    if (ended_) return;
    ended_ = true;
    report(WebSocketEvent{std::move(ending)});
    dropOutgoing();
    abandon();
  }

  // Stops whatever is under way; the handlers that are waiting complete with an error.
  void abandon() {
    deadline_.cancel();
    resolver_.cancel();
    beast::get_lowest_layer(ws_).close();
    finish();
  }

  void dropOutgoing() {
    // A write under way completes by itself.
    const std::size_t keep = writing_ ? 1 : 0;
    while (outgoing_.size() > keep) {
      complete(outgoing_.back().completion, asio::error::operation_aborted);
      outgoing_.pop_back();
    }
  }

  void finish() {
    if (finished_) std::exchange(finished_, nullptr)();
  }

  void report(WebSocketEvent event) {
    if (!handler_) return;
    context_.queue->async(
        [handler = handler_, id = id_, event = std::move(event)] { handler(id, event); });
  }

  void complete(const WebSocketTransport::SendCompletion& completion, const ErrorCode& error) {
    if (!completion) return;
    std::optional<WebSocketSendError> failure;
    if (error) failure = sendErrorOf(error);
    context_.queue->async([completion, failure] { completion(failure); });
  }

  const Context& context_;
  const WebSocketTransport::ConnectionID id_;
  const Target target_;
  const std::vector<std::pair<std::string, std::string>> headers_;
  WebSocketTransport::EventHandler handler_;
  std::function<void()> finished_;
  tcp::resolver resolver_;
  asio::steady_timer deadline_;
  websocket::stream<Layer> ws_;
  websocket::response_type response_;
  beast::flat_buffer incoming_;
  std::deque<Outgoing> outgoing_;
  bool opened_ = false;
  bool ended_ = false;
  bool closing_ = false;
  bool writing_ = false;
  bool pinging_ = false;
  bool timedOut_ = false;
  std::uint16_t closeCode_ = 0;
};

}  // namespace

class BeastWebSocketTransport::Core {
 public:
  Core(QueueRef queue, Options options)
      : tls_(ssl::context::tls_client),
        context_{io_, tls_, std::move(queue), options, std::make_shared<WayBack>(io_)} {
    // No trust option of our own: the system's store, where tests put theirs by SSL_CERT_FILE.
    tls_.set_verify_mode(ssl::verify_peer);
    tls_.set_default_verify_paths();
    check(SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION) == 1,
          "TLS 1.2 could not be made the least version");
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Core() {
    context_.wayBack->shut();
    io_.stop();
    thread_.join();
  }

  ConnectionID open(WebSocketRequest request, EventHandler handler) {
    const ConnectionID id = nextID_.fetch_add(1);
    asio::post(io_, [this, id, request = std::move(request), handler = std::move(handler)] {
      start(id, request, handler);
    });
    return id;
  }

  void sendText(ConnectionID id, std::string text, SendCompletion completion) {
    asio::post(io_, [this, id, text = std::move(text), completion = std::move(completion)] {
      if (auto* session = find(id)) {
        session->send(text, completion);
      } else if (completion) {
        context_.queue->async(
            [completion] { completion(sendErrorOf(asio::error::not_connected)); });
      }
    });
  }

  void ping(ConnectionID id) {
    asio::post(io_, [this, id] {
      if (auto* session = find(id)) session->ping();
    });
  }

  void close(ConnectionID id, std::uint16_t code) {
    asio::post(io_, [this, id, code] {
      const auto found = sessions_.find(id);
      if (found == sessions_.end()) return;
      const auto session = found->second;
      sessions_.erase(found);
      session->close(code);
    });
  }

 private:
  void start(ConnectionID id, const WebSocketRequest& request, const EventHandler& handler) {
    auto target = targetOf(request.url);
    if (!target) {
      context_.queue->async([handler, id] {
        handler(id, WebSocketEvent{WebSocketEvent::Failed{std::nullopt, "not a ws or wss url"}});
      });
      return;
    }
    const auto finished = [this, id] { sessions_.erase(id); };
    std::shared_ptr<Session> session;
    if (target->secure) {
      session = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
          context_, id, std::move(*target), request.headers, handler, finished);
    } else {
      session = std::make_shared<Connection<beast::tcp_stream>>(context_, id, std::move(*target),
                                                                request.headers, handler, finished);
    }
    sessions_[id] = session;
    session->start();
  }

  Session* find(ConnectionID id) {
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second.get();
  }

  // Declared in this order so that the connections go before the context they run on, and the
  // context before the TLS settings its streams hold.
  ssl::context tls_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning_{io_.get_executor()};
  Context context_;
  std::map<ConnectionID, std::shared_ptr<Session>> sessions_;
  std::atomic<ConnectionID> nextID_{1};
  std::thread thread_;
};

std::shared_ptr<BeastWebSocketTransport> BeastWebSocketTransport::make(QueueRef queue,
                                                                       Options options) {
  return std::shared_ptr<BeastWebSocketTransport>(
      new BeastWebSocketTransport(std::make_unique<Core>(std::move(queue), options)));
}

BeastWebSocketTransport::BeastWebSocketTransport(std::unique_ptr<Core> core)
    : core_(std::move(core)) {}

BeastWebSocketTransport::~BeastWebSocketTransport() = default;

WebSocketTransport::ConnectionID BeastWebSocketTransport::open(WebSocketRequest request,
                                                               EventHandler handler) {
  return core_->open(std::move(request), std::move(handler));
}

void BeastWebSocketTransport::sendText(ConnectionID connection, std::string text,
                                       SendCompletion completion) {
  core_->sendText(connection, std::move(text), std::move(completion));
}

void BeastWebSocketTransport::ping(ConnectionID connection) { core_->ping(connection); }

void BeastWebSocketTransport::close(ConnectionID connection, std::uint16_t code) {
  core_->close(connection, code);
}

}  // namespace orva::net
