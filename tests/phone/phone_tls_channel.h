#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "phone/phone_channel.h"
#include "platform/bytes.h"
#include "platform/net/endpoint.h"
#include "platform/net/tls_psk_parameters.h"

struct ssl_ctx_st;
struct ssl_st;

namespace orva::phone {

// The phone's end of the session channel: TLS 1.2 with one pre-shared key and the single suite
// ECDHE-PSK-CHACHA20-POLY1305, on a plain socket. It drives OpenSSL itself instead of the host's
// connection classes, so a fault in the host's TLS set-up cannot hide behind the same code on
// both ends. Opening blocks; afterwards the socket is non-blocking and reads and writes report
// what they moved, and the owner waits on socket() between them.
class PhoneTlsChannel final : public PhoneChannel {
 public:
  using OpenResult = std::variant<std::unique_ptr<PhoneTlsChannel>, ChannelEnd>;

  // Connects and completes the handshake; each of the two waits at most `wait`.
  static OpenResult open(const net::Endpoint& endpoint, const net::PreSharedKey& key,
                         std::chrono::milliseconds wait);

  ~PhoneTlsChannel() override;
  PhoneTlsChannel(const PhoneTlsChannel&) = delete;
  PhoneTlsChannel& operator=(const PhoneTlsChannel&) = delete;

  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override;
  Progress read(std::span<std::uint8_t> into) override;
  Progress write(ByteView bytes) override;
  // Sends the close_notify.
  Shutdown sendCloseNotify() override;
  // Ends the phone's direction of the TCP stream while its reading goes on.
  void shutdownWrites() override;
  // Ends both directions at once, without a word on the TLS level.
  void shutdownBoth() override;

  int socket() const override { return socket_; }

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
