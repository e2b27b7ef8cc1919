#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/bytes.h"
#include "platform/net/endpoint.h"
#include "platform/net/tls_psk_parameters.h"

struct ssl_ctx_st;
struct ssl_st;

namespace orva::phone {

// Why the phone's channel did not open, or how it came to an end.
struct ChannelEnd {
  enum class Why {
    closedByPhone,  // the phone closed it
    closeNotify,    // the host ended the TLS session in order
    endOfStream,    // the socket ended without a close_notify
    tls,            // TLS failed: the handshake, or a record that did not verify
    system,         // a socket error; `code` holds the errno value
    timedOut,       // the connection or the handshake did not finish in time
  };

  Why why = Why::closedByPhone;
  std::optional<int> alert;  // the TLS alert description involved, when there was one
  bool alertSent = false;    // true: the phone sent the alert; false: the host did
  int code = 0;
  std::string description;  // for test output only; never holds key material

  bool orderly() const { return why == Why::closedByPhone || why == Why::closeNotify; }
};

// The phone's end of the session channel: TLS 1.2 with one pre-shared key and the single suite
// ECDHE-PSK-CHACHA20-POLY1305, on a plain socket. It drives OpenSSL itself instead of the host's
// connection classes, so a fault in the host's TLS set-up cannot hide behind the same code on
// both ends. Opening blocks; afterwards the socket is non-blocking and reads and writes report
// what they moved, and the owner waits on socket() between them.
class PhoneTlsChannel {
 public:
  using OpenResult = std::variant<std::unique_ptr<PhoneTlsChannel>, ChannelEnd>;

  // Connects and completes the handshake; each of the two waits at most `wait`.
  static OpenResult open(const net::Endpoint& endpoint, const net::PreSharedKey& key,
                         std::chrono::milliseconds wait);

  ~PhoneTlsChannel();
  PhoneTlsChannel(const PhoneTlsChannel&) = delete;
  PhoneTlsChannel& operator=(const PhoneTlsChannel&) = delete;

  // Keying material of this session under `label`, without a context value.
  std::optional<Bytes> exportKeyingMaterial(std::string_view label, std::size_t length) const;

  // What a read or a write did: bytes moved, nothing yet (the socket would block), or the end.
  struct Progress {
    std::size_t bytes = 0;
    std::optional<ChannelEnd> end;
  };
  Progress read(std::span<std::uint8_t> into);
  Progress write(ByteView bytes);

  enum class Shutdown { sent, wouldBlock, failed };
  // Sends the close_notify; call again after a wouldBlock once the socket is writable.
  Shutdown sendCloseNotify();
  // Ends the phone's direction of the TCP stream while its reading goes on.
  void shutdownWrites();
  // Ends both directions at once, without a word on the TLS level.
  void shutdownBoth();

  int socket() const { return socket_; }

 private:
  PhoneTlsChannel(net::PreSharedKey key, ssl_ctx_st* context, int socket);

  static unsigned int pskForServer(ssl_st* ssl, const char* hint, char* identity,
                                   unsigned int maxIdentity, unsigned char* psk,
                                   unsigned int maxPsk);
  static void noteAlert(const ssl_st* ssl, int where, int value);

  std::optional<ChannelEnd> handshake();
  // The end a failed call means, or nothing when it only would block.
  std::optional<ChannelEnd> endAfter(int result, int savedErrno) const;
  ChannelEnd tlsFailure(unsigned long error) const;

  const net::PreSharedKey key_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* session_ = nullptr;
  int socket_ = -1;

  // The last alert the phone read or wrote, for the report of a failed handshake.
  std::optional<int> lastAlert_;
  bool lastAlertSent_ = false;
};

}  // namespace orva::phone
