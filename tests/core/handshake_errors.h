#pragma once

#include "platform/net/net_error.h"

namespace orva::test {

// A TLS handshake that failed with `alert`, sent by us or by the peer.
inline net::NetError tlsHandshakeError(int alert, bool alertSent) {
  net::NetError error;
  error.kind = net::NetError::Kind::tls;
  error.description = "handshake failed";
  error.tls = net::NetError::Tls{.alert = alert, .alertSent = alertSent, .reason = 0};
  return error;
}

// The peer reset the connection (ECONNRESET).
inline net::NetError connectionResetError() {
  net::NetError error;
  error.code = 104;
  error.description = "connection reset by peer";
  return error;
}

}  // namespace orva::test
