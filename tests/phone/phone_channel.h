#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva::phone {

// Why the phone's channel did not open, or how it came to an end.
struct ChannelEnd {
  enum class Why {
    closedByPhone,  // the phone closed it
    closeNotify,    // the host ended the secure session in order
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

// The phone's end of a session channel as the test phone drives it from its own thread: reads
// and writes that report what they moved without blocking, a descriptor to wait on between them,
// and the ways the app leaves. TLS-PSK over TCP and QUIC through a punch door each have one.
class PhoneChannel {
 public:
  virtual ~PhoneChannel() = default;

  // Keying material of this session under `label`, without a context value.
  virtual std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                                    std::size_t length) const = 0;

  // What a read or a write did: bytes moved, nothing yet (it would block), or the end.
  struct Progress {
    std::size_t bytes = 0;
    std::optional<ChannelEnd> end;
  };
  virtual Progress read(std::span<std::uint8_t> into) = 0;
  virtual Progress write(ByteView bytes) = 0;

  enum class Shutdown { sent, wouldBlock, failed };
  // Says goodbye in order; call again after a wouldBlock once the descriptor is writable.
  virtual Shutdown sendCloseNotify() = 0;
  // Ends the phone's direction while its reading goes on, where the channel can.
  virtual void shutdownWrites() = 0;
  // Ends both directions at once, without a word.
  virtual void shutdownBoth() = 0;

  // What to poll: readable when a read may make progress, writable when a write may.
  virtual int socket() const = 0;
};

}  // namespace orva::phone
