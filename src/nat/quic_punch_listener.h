#pragma once

#include "nat/punch_listener.h"

namespace orva {

// The punch listener of the running host: a QUIC listener with the door's parameters (the door
// protocol only, the given identity, IPv4) on any free port. Nothing when the TLS library does
// not take the identity.
PunchListenerRef makeQuicPunchListener(const net::CertifiedKeyRef& identity);

}  // namespace orva
