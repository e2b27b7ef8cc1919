#include "phone/phone_tls_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/net/tls_context.h"

namespace orva::phone {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCipherSuite = "ECDHE-PSK-CHACHA20-POLY1305";

ChannelEnd systemEnd(int code, std::string_view what) {
  ChannelEnd end;
  end.why = ChannelEnd::Why::system;
  end.code = code;
  end.description = fmt::format("{}: {}", what, std::strerror(code));
  return end;
}

ChannelEnd timedOut(std::string_view what) {
  ChannelEnd end;
  end.why = ChannelEnd::Why::timedOut;
  end.description = fmt::format("{} did not finish in time", what);
  return end;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int socket, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A connected non-blocking TCP socket, or why there is none.
std::variant<int, ChannelEnd> connectTcp(const net::Endpoint& endpoint,
                                         Clock::time_point deadline) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, endpoint.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(endpoint.port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, endpoint.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    length = sizeof *v6;
  } else {
    return systemEnd(EINVAL, "not an address: " + endpoint.host);
  }

  const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return systemEnd(errno, "socket");
  // As the phone app does: input events go out at once, not gathered.
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) {
      const int error = errno;
      ::close(socket);
      return systemEnd(error, "connect");
    }
    if (!waitFor(socket, POLLOUT, deadline)) {
      ::close(socket);
      return timedOut("the TCP connection");
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      ::close(socket);
      return systemEnd(error, "connect");
    }
  }
  return socket;
}

std::string alertText(int alert) { return SSL_alert_desc_string_long(alert); }

}  // namespace

PhoneTlsChannel::OpenResult PhoneTlsChannel::open(const net::Endpoint& endpoint,
                                                  const net::PreSharedKey& key,
                                                  std::chrono::milliseconds wait) {
  auto connected = connectTcp(endpoint, Clock::now() + wait);
  if (auto* end = std::get_if<ChannelEnd>(&connected)) return *end;
  const int socket = std::get<int>(connected);

  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  const bool configured = context != nullptr &&
                          SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_cipher_list(context, kCipherSuite) == 1;
  std::unique_ptr<PhoneTlsChannel> channel(new PhoneTlsChannel(key, context, socket));
  if (!configured) return channel->tlsFailure(ERR_get_error());

  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_psk_client_callback(context, pskForServer);
  SSL_CTX_set_info_callback(context, noteAlert);

  channel->session_ = SSL_new(context);
  if (channel->session_ == nullptr || !net::TlsContext::attachSocket(channel->session_, socket)) {
    return channel->tlsFailure(ERR_get_error());
  }
  SSL_set_app_data(channel->session_, channel.get());
  SSL_set_connect_state(channel->session_);

  const auto deadline = Clock::now() + wait;
  while (true) {
    ERR_clear_error();
    const int result = SSL_do_handshake(channel->session_);
    if (result == 1) return channel;
    const int error = SSL_get_error(channel->session_, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) {
      auto end = channel->endAfter(result, net::TlsContext::socketError(channel->session_));
      return end ? *end : channel->tlsFailure(0);
    }
    if (!waitFor(socket, events, deadline)) return timedOut("the TLS handshake");
  }
}

PhoneTlsChannel::PhoneTlsChannel(net::PreSharedKey key, ssl_ctx_st* context, int socket)
    : key_(std::move(key)), context_(context), socket_(socket) {}

PhoneTlsChannel::~PhoneTlsChannel() {
  SSL_free(session_);
  SSL_CTX_free(context_);
  if (socket_ >= 0) ::close(socket_);
}

unsigned int PhoneTlsChannel::pskForServer(SSL* ssl, const char* /*hint*/, char* identity,
                                           unsigned int maxIdentity, unsigned char* psk,
                                           unsigned int maxPsk) {
  const auto* channel = static_cast<const PhoneTlsChannel*>(SSL_get_app_data(ssl));
  const net::PreSharedKey& key = channel->key_;
  // The identity buffer has room for its terminating zero beyond maxIdentity.
  if (key.identity.size() > maxIdentity || key.key.empty() || key.key.size() > maxPsk) return 0;
  std::memcpy(identity, key.identity.c_str(), key.identity.size() + 1);
  std::memcpy(psk, key.key.data(), key.key.size());
  return static_cast<unsigned int>(key.key.size());
}

// Keeps the last fatal alert that went by: it names why a handshake failed.
void PhoneTlsChannel::noteAlert(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_ALERT) == 0 || (value >> 8) != SSL3_AL_FATAL) return;
  auto* channel = static_cast<PhoneTlsChannel*>(SSL_get_app_data(ssl));
  if (channel == nullptr) return;
  channel->lastAlert_ = value & 0xff;
  channel->lastAlertSent_ = (where & SSL_CB_WRITE) != 0;
}

std::optional<Bytes> PhoneTlsChannel::exportKeyingMaterial(std::string_view label,
                                                           std::size_t length) const {
  Bytes secret(length);
  if (SSL_export_keying_material(session_, secret.data(), secret.size(), label.data(), label.size(),
                                 nullptr, 0, /*use_context=*/0) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return secret;
}

PhoneTlsChannel::Progress PhoneTlsChannel::read(std::span<std::uint8_t> into) {
  ERR_clear_error();
  std::size_t moved = 0;
  const int result = SSL_read_ex(session_, into.data(), into.size(), &moved);
  if (result == 1) return {moved, std::nullopt};
  return {0, endAfter(result, net::TlsContext::socketError(session_))};
}

PhoneTlsChannel::Progress PhoneTlsChannel::write(ByteView bytes) {
  ERR_clear_error();
  std::size_t moved = 0;
  const int result = SSL_write_ex(session_, bytes.data(), bytes.size(), &moved);
  if (result == 1) return {moved, std::nullopt};
  return {0, endAfter(result, net::TlsContext::socketError(session_))};
}

PhoneTlsChannel::Shutdown PhoneTlsChannel::sendCloseNotify() {
  ERR_clear_error();
  const int result = SSL_shutdown(session_);
  if (result >= 0) return Shutdown::sent;
  const int error = SSL_get_error(session_, result);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return Shutdown::wouldBlock;
  return Shutdown::failed;
}

void PhoneTlsChannel::shutdownWrites() { ::shutdown(socket_, SHUT_WR); }

void PhoneTlsChannel::shutdownBoth() { ::shutdown(socket_, SHUT_RDWR); }

std::optional<ChannelEnd> PhoneTlsChannel::endAfter(int result, int savedErrno) const {
  const int error = SSL_get_error(session_, result);
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return std::nullopt;
    case SSL_ERROR_ZERO_RETURN: {
      ChannelEnd end;
      end.why = ChannelEnd::Why::closeNotify;
      end.description = "the host sent close_notify";
      return end;
    }
    case SSL_ERROR_SYSCALL:
      if (savedErrno != 0) return systemEnd(savedErrno, "socket");
      break;
    default: break;
  }
  const unsigned long queued = ERR_peek_error();
  if (ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING ||
      (error == SSL_ERROR_SYSCALL && queued == 0)) {
    ERR_clear_error();
    ChannelEnd end;
    end.why = ChannelEnd::Why::endOfStream;
    end.description = "the socket ended without close_notify";
    return end;
  }
  return tlsFailure(ERR_get_error());
}

ChannelEnd PhoneTlsChannel::tlsFailure(unsigned long error) const {
  ERR_clear_error();
  ChannelEnd end;
  end.why = ChannelEnd::Why::tls;
  end.alert = lastAlert_;
  end.alertSent = lastAlertSent_;
  std::string library = "no library error";
  if (error != 0) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    library = text;
  }
  end.description = lastAlert_
                        ? fmt::format("alert {} ({}) {}: {}", *lastAlert_, alertText(*lastAlert_),
                                      lastAlertSent_ ? "sent" : "received", library)
                        : library;
  return end;
}

}  // namespace orva::phone
