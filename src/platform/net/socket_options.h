#pragma once

#include <optional>

#include "platform/net/net_error.h"
#include "platform/net/tls_psk_parameters.h"

namespace orva::net {

// At most this many bytes wait unsent in the kernel: a write is taken only while fewer are
// queued, so a finished send means the bytes are on their way and the sender's own count of
// unsent bytes is the real backlog.
inline constexpr int kNotSentLowWater = 16 * 1024;

// The service class of a session's packets: interactive video (DSCP AF41).
inline constexpr int kInteractiveVideoTrafficClass = 0x88;

// Sets no delay, the keepalive timing, the unsent-byte limit and the interactive-video service
// class on a TCP socket. Gives the system's error for the first option it refused.
std::optional<NetError> applyConnectionOptions(int socket, const TlsPskParameters& parameters);

// An operating-system error with its errno text.
NetError systemError(int code);

}  // namespace orva::net
