#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "phone/phone_channel.h"
#include "platform/bytes.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/endpoint.h"
#include "platform/net/quic_connection.h"

namespace orva::phone {

// The phone's end of a channel through a punch door: QUIC with the door's protocol, accepting
// only a certificate that carries the key the phone expects. It runs the host's own QUIC client on
// a queue of its own (the phone app's QUIC stack is not ours to run) and gives the test phone the
// same face as the TLS channel: reads take the host's frames as they arrived, writes hand bytes to
// the stream at once, and an event descriptor wakes the phone's thread when a frame came or the
// connection ended.
class PhoneQuicChannel final : public PhoneChannel {
 public:
  using OpenResult = std::variant<std::unique_ptr<PhoneQuicChannel>, ChannelEnd>;

  // Connects and completes the handshake within `wait`, offering `protocols` and pinning
  // `pinnedKey` (the door certificate's SubjectPublicKeyInfo DER).
  static OpenResult open(const net::Endpoint& endpoint, std::vector<std::string> protocols,
                         Bytes pinnedKey, std::chrono::milliseconds wait);

  ~PhoneQuicChannel() override;
  PhoneQuicChannel(const PhoneQuicChannel&) = delete;
  PhoneQuicChannel& operator=(const PhoneQuicChannel&) = delete;

  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override;
  Progress read(std::span<std::uint8_t> into) override;
  Progress write(ByteView bytes) override;
  // Closes the connection with "no error", as the app does when it leaves.
  Shutdown sendCloseNotify() override;
  // A QUIC close ends both directions at once: nothing to do here.
  void shutdownWrites() override {}
  // Lets the connection go without a word: the host hears nothing more.
  void shutdownBoth() override;
  int socket() const override;

  // The transport values the door announced.
  std::optional<net::QuicTransportValues> doorTransportValues() const;

  struct Inbox;  // what the connection's queue hands the phone's thread

 private:
  PhoneQuicChannel(SerialQueueRef queue, std::shared_ptr<net::QuicConnection> connection,
                   std::shared_ptr<Inbox> inbox);

  SerialQueueRef queue_;
  std::shared_ptr<net::QuicConnection> connection_;
  std::shared_ptr<Inbox> inbox_;
};

}  // namespace orva::phone
