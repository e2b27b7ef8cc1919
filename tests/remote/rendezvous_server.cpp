#include "remote/rendezvous_server.h"

// Boost.Asio's headers want <utility> before them under g++ 12 in C++20.
#include <utility>

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "remote/rendezvous_keys.h"

namespace orva::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

enum class Role { host, guest };

// One accepted WebSocket, whatever it runs over.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void send(std::string text) = 0;
  virtual void close(std::uint16_t code) = 0;
  // Texts given to `send` that are not yet written.
  virtual std::size_t unsent() const = 0;
};

struct Room {
  std::string hostToken;
  std::string guestHash;
  std::set<Peer*> hosts;
  std::set<Peer*> guests;
};

}  // namespace

class RendezvousServer::Core {
 public:
  Core(std::optional<Tls> tls, const std::string& address)
      : tls_(ssl::context::tls_server), secure_(tls.has_value()) {
    if (tls) {
      tls_.use_certificate_chain(asio::buffer(tls->certificatePem));
      tls_.use_private_key(asio::buffer(tls->keyPem), ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({asio::ip::make_address(address), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptNext();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Core() {
    io_.stop();
    thread_.join();
    unread.clear();  // while the context they run on is still there
  }

  std::uint16_t port() const { return port_; }
  bool secure() const { return secure_; }

  // Runs `work` on the server's thread and waits for it.
  template <class F>
  auto onServer(F work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  // --- state, on the server's thread ---

  std::optional<int> refusal;
  bool withholdPongs = false;
  std::map<std::string, Room> rooms;
  std::vector<Upgrade> upgrades;
  std::vector<std::string> hostTexts;
  std::vector<std::uint16_t> hostCloseCodes;
  std::size_t tlsFailures = 0;
  // Connections nobody reads from: nothing else would hold them.
  std::vector<std::shared_ptr<void>> unread;

  // The answer to an upgrade request: 101 with the room and role, or a refusal.
  int judge(const std::string& path, const std::map<std::string, std::string>& headers,
            std::string& roomID, Role& role);
  void joined(Peer* peer, const std::string& roomID, Role role);
  void left(Peer* peer, const std::string& roomID, Role role);
  void received(Peer* peer, const std::string& roomID, Role role, const std::string& text);

  asio::io_context& io() { return io_; }
  ssl::context& tls() { return tls_; }

 private:
  void acceptNext();

  ssl::context tls_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning_{io_.get_executor()};
  tcp::acceptor acceptor_{io_};
  bool secure_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

namespace {

const std::regex kRoomPath("^/v1/r/([0-9a-f]{32})/(host|guest)$");
const std::regex kHostToken("^ORVA-Host [A-Za-z0-9_-]{43}$");
const std::regex kGuestToken("^ORVA-Guest ([A-Za-z0-9_-]{43})$");
const std::regex kHexHash("^[0-9a-f]{64}$");

std::string header(const std::map<std::string, std::string>& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// One connection from TCP accept to WebSocket close.
template <class Layer>
class Connection final : public Peer, public std::enable_shared_from_this<Connection<Layer>> {
  static constexpr bool kSecure = !std::is_same_v<Layer, beast::tcp_stream>;

 public:
  Connection(RendezvousServer::Core& server, tcp::socket socket)
      : server_(server), ws_(makeStream(server, std::move(socket))) {}

  ~Connection() override {
    if (roomID_) server_.left(this, *roomID_, role_);
  }

  void start() {
    if constexpr (kSecure) {
      ws_.next_layer().async_handshake(ssl::stream_base::server,
                                       [self = this->shared_from_this()](const ErrorCode& error) {
                                         if (error) {
                                           ++self->server_.tlsFailures;
                                           return;
                                         }
                                         self->readRequest();
                                       });
    } else {
      readRequest();
    }
  }

  void send(std::string text) override {
    outgoing_.push_back(std::move(text));
    if (outgoing_.size() == 1) writeNext();
  }

  void close(std::uint16_t code) override {
    ws_.async_close(code, [self = this->shared_from_this()](const ErrorCode&) {});
  }

  std::size_t unsent() const override { return outgoing_.size(); }

 private:
  static websocket::stream<Layer> makeStream(RendezvousServer::Core& server, tcp::socket socket) {
    if constexpr (kSecure) {
      return websocket::stream<Layer>(std::move(socket), server.tls());
    } else {
      return websocket::stream<Layer>(std::move(socket));
    }
  }

  void readRequest() {
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = this->shared_from_this()](const ErrorCode& error, std::size_t) {
                       if (!error) self->upgradeOrRefuse();
                     });
  }

  void upgradeOrRefuse() {
    RendezvousServer::Upgrade upgrade;
    upgrade.path = std::string(request_.target());
    for (const auto& field : request_) {
      std::string name(field.name_string());
      std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
      upgrade.headers[name] = std::string(field.value());
    }
    if constexpr (kSecure) {
      if (const char* name =
              SSL_get_servername(ws_.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name)) {
        upgrade.serverName = name;
      }
    }
    std::string roomID;
    upgrade.status = websocket::is_upgrade(request_)
                         ? server_.judge(upgrade.path, upgrade.headers, roomID, role_)
                         : 400;
    server_.upgrades.push_back(upgrade);
    if (upgrade.status != 101) return refuse(upgrade.status);

    ws_.async_accept(request_, [self = this->shared_from_this(), roomID](const ErrorCode& error) {
      if (error) return;
      self->roomID_ = roomID;
      self->server_.joined(self.get(), roomID, self->role_);
      if (self->role_ == Role::host && self->server_.withholdPongs) {
        self->server_.unread.push_back(self);
      } else {
        self->readNext();
      }
    });
  }

  void refuse(int status) {
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), request_.version());
    response->set(http::field::content_type, "text/plain");
    response->body() = "refused";
    response->prepare_payload();
    http::async_write(ws_.next_layer(), *response,
                      [self = this->shared_from_this(), response](const ErrorCode&, std::size_t) {
                        beast::get_lowest_layer(self->ws_).close();
                      });
  }

  void readNext() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](const ErrorCode& error, std::size_t) {
      self->read(error);
    });
  }

  void read(const ErrorCode& error) {
    if (error == websocket::error::closed && role_ == Role::host) {
      server_.hostCloseCodes.push_back(ws_.reason().code);
    }
    if (error) return;
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (ws_.got_text()) server_.received(this, *roomID_, role_, text);
    readNext();
  }

  void writeNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outgoing_.front()),
                    [self = this->shared_from_this()](const ErrorCode& error, std::size_t) {
                      self->outgoing_.pop_front();
                      if (!error && !self->outgoing_.empty()) self->writeNext();
                    });
  }

  RendezvousServer::Core& server_;
  websocket::stream<Layer> ws_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::deque<std::string> outgoing_;
  std::optional<std::string> roomID_;
  Role role_ = Role::host;
};

}  // namespace

void RendezvousServer::Core::acceptNext() {
  acceptor_.async_accept([this](const ErrorCode& error, tcp::socket socket) {
    if (error) return;
    if (secure_) {
      std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket))
          ->start();
    } else {
      std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket))->start();
    }
    acceptNext();
  });
}

int RendezvousServer::Core::judge(const std::string& path,
                                  const std::map<std::string, std::string>& headers,
                                  std::string& roomID, Role& role) {
  if (refusal) return *refusal;
  std::smatch match;
  if (!std::regex_match(path, match, kRoomPath)) return 404;
  roomID = match[1];
  role = match[2] == "host" ? Role::host : Role::guest;
  const std::string authorization = header(headers, "authorization");
  if (role == Role::host) {
    const std::string guestHash = header(headers, "x-orva-guest");
    if (!std::regex_match(authorization, kHostToken)) return 401;
    if (!std::regex_match(guestHash, kHexHash) || header(headers, "x-orva-version") != "1") {
      return 400;
    }
    const auto found = rooms.find(roomID);
    if (found != rooms.end() && found->second.hostToken != authorization) return 403;
    Room& room = rooms[roomID];
    room.hostToken = authorization;
    room.guestHash = guestHash;
    return 101;
  }
  std::smatch token;
  if (!std::regex_match(authorization, token, kGuestToken)) return 401;
  const auto found = rooms.find(roomID);
  if (found == rooms.end()) return 404;
  return RendezvousKeys::hash(token[1].str()) == found->second.guestHash ? 101 : 403;
}

void RendezvousServer::Core::joined(Peer* peer, const std::string& roomID, Role role) {
  const auto found = rooms.find(roomID);
  if (found == rooms.end()) return;
  (role == Role::host ? found->second.hosts : found->second.guests).insert(peer);
}

void RendezvousServer::Core::left(Peer* peer, const std::string& roomID, Role role) {
  const auto found = rooms.find(roomID);
  if (found == rooms.end()) return;
  (role == Role::host ? found->second.hosts : found->second.guests).erase(peer);
}

void RendezvousServer::Core::received(Peer* peer, const std::string& roomID, Role role,
                                      const std::string& text) {
  if (role == Role::host) hostTexts.push_back(text);
  if (text == "ping") {
    peer->send("pong");
    return;
  }
  const auto found = rooms.find(roomID);
  if (found == rooms.end()) return;
  const auto frame = nlohmann::json::parse(text, nullptr, false);
  const std::string kind = frame.is_object() && frame.contains("t") && frame["t"].is_string()
                               ? frame["t"].get<std::string>()
                               : std::string();
  if (role == Role::host && kind == "forget") {
    rooms.erase(found);
  } else if (role == Role::host && kind == "answer") {
    for (Peer* guest : found->second.guests) guest->send(text);
  } else if (role == Role::guest && kind == "offer") {
    for (Peer* host : found->second.hosts) host->send(text);
  }
}

RendezvousServer::RendezvousServer(std::optional<Tls> tls, const std::string& address)
    : core_(std::make_unique<Core>(std::move(tls), address)) {}

RendezvousServer::~RendezvousServer() = default;

std::uint16_t RendezvousServer::port() const { return core_->port(); }

std::string RendezvousServer::baseURL(const std::string& host) const {
  return (core_->secure() ? "https://" : "http://") + host + ":" + std::to_string(port()) + "/";
}

std::string RendezvousServer::socketURL(const std::string& host) const {
  return (core_->secure() ? "wss://" : "ws://") + host + ":" + std::to_string(port()) + "/";
}

void RendezvousServer::refuseUpgrades(std::optional<int> status) {
  core_->onServer([&] { core_->refusal = status; });
}

void RendezvousServer::withholdPongs(bool withhold) {
  core_->onServer([&] { core_->withholdPongs = withhold; });
}

void RendezvousServer::sendToHosts(const std::string& text) {
  core_->onServer([&] {
    for (auto& [id, room] : core_->rooms) {
      for (Peer* host : room.hosts) host->send(text);
    }
  });
}

void RendezvousServer::sendToHosts(const std::vector<std::string>& texts) {
  core_->onServer([&] {
    for (auto& [id, room] : core_->rooms) {
      for (Peer* host : room.hosts) {
        for (const auto& text : texts) host->send(text);
      }
    }
  });
}

void RendezvousServer::closeHosts(std::uint16_t code) {
  core_->onServer([&] {
    for (auto& [id, room] : core_->rooms) {
      for (Peer* host : room.hosts) host->close(code);
    }
  });
}

std::vector<RendezvousServer::Upgrade> RendezvousServer::upgrades() const {
  return core_->onServer([&] { return core_->upgrades; });
}

std::vector<std::string> RendezvousServer::hostTexts() const {
  return core_->onServer([&] { return core_->hostTexts; });
}

std::vector<std::uint16_t> RendezvousServer::hostCloseCodes() const {
  return core_->onServer([&] { return core_->hostCloseCodes; });
}

std::size_t RendezvousServer::tlsFailures() const {
  return core_->onServer([&] { return core_->tlsFailures; });
}

bool RendezvousServer::hasRoom(const std::string& roomID) const {
  return core_->onServer([&] { return core_->rooms.contains(roomID); });
}

std::size_t RendezvousServer::openHosts() const {
  return core_->onServer([&] {
    std::size_t count = 0;
    for (const auto& [id, room] : core_->rooms) count += room.hosts.size();
    return count;
  });
}

std::size_t RendezvousServer::unsentToHosts() const {
  return core_->onServer([&] {
    std::size_t count = 0;
    for (const auto& [id, room] : core_->rooms) {
      for (const Peer* host : room.hosts) count += host->unsent();
    }
    return count;
  });
}

}  // namespace orva::test
