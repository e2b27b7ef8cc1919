#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dispatch/clock.h"
#include "platform/net/udp_parameters.h"

namespace orva {

// Which way out a probe, a punch or a punch listener may take. The host's own callers always use
// `direct`; the other two are the phone's.
enum class PunchNetwork { cellular, direct, outside };

std::string_view text(PunchNetwork network);

// How long a probe waits for its way out to be ready when the caller names no wait.
Duration defaultReadyWait(PunchNetwork network);

// Sets the IP version on UDP parameters. That is all a network choice can change here: this
// system has no interface kinds (cellular, Wi-Fi, wired) to require or rule out on a socket.
void apply(PunchNetwork network, net::UdpParameters& parameters, net::IpVersion version);

// UDP parameters bound to every address of the version on `localPort`, sharing the port with
// the program's other sockets on it, with the network applied.
net::UdpParameters udpParameters(PunchNetwork network, std::uint16_t localPort,
                                 net::IpVersion version);

}  // namespace orva
