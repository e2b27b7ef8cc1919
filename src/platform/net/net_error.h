#pragma once

#include <optional>
#include <string>

namespace orva::net {

// Why a connection, listener or browser failed or waits. Typed, so that callers decide by kind and
// code, never by the text, which is for the log only.
struct NetError {
  enum class Kind {
    system,      // an operating-system error; `code` is the errno value
    tls,         // the TLS layer failed; see `tls`
    timedOut,    // the connection did not become ready in time
    dnsService,  // the mDNS service failed or is unreachable; `code` is the Avahi error
  };

  // What the TLS layer said when it failed.
  struct Tls {
    std::optional<int> alert;  // the TLS alert description that ended the handshake, if any
    bool alertSent = false;    // true: we sent the alert; false: the peer did
    int reason = 0;            // the library's reason code (0 when none)
  };

  Kind kind = Kind::system;
  int code = 0;
  std::string description;
  std::optional<Tls> tls;
};

}  // namespace orva::net
