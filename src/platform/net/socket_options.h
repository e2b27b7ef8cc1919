#pragma once

#include <optional>

#include "platform/net/net_error.h"
#include "platform/net/tls_psk_parameters.h"

namespace orva::net {

// At most this many bytes wait unsent in the kernel: a write is taken only while fewer are
// queued, so a finished send means the bytes are on their way and the sender's own count of
// unsent bytes is the real backlog.
inline constexpr int kNotSentLowWater = 16 * 1024;

// Sets no delay, the keepalive timing and the unsent-byte limit on a TCP socket. Gives the
// system's error for the first option it refused.
std::optional<NetError> applyConnectionOptions(int socket, const TlsPskParameters& parameters);

// An operating-system error with its errno text.
NetError systemError(int code);

}  // namespace orva::net
