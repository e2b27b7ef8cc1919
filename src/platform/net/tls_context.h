#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/net/net_error.h"
#include "platform/net/tls_psk_parameters.h"

struct ssl_ctx_st;
struct ssl_st;

namespace orva::net {

// The fatal alert that ended a TLS session, as the session saw it go by.
struct TlsAlertRecord {
  std::optional<int> alert;
  bool sent = false;
};

// OpenSSL settings shared by the sessions of one side: TLS 1.2 only, the single suite
// ECDHE-PSK-CHACHA20-POLY1305, pre-shared keys and no certificates, no renegotiation, no tickets,
// no session cache. A server context picks the key by the identity the client names; a client
// context offers one key.
class TlsContext {
 public:
  // Nothing when OpenSSL refuses the settings.
  static std::shared_ptr<const TlsContext> makeServer(std::vector<PreSharedKey> keys);
  static std::shared_ptr<const TlsContext> makeClient(PreSharedKey key);

  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A new session that notes its fatal alert in `alerts` (which must outlive it); nullptr when
  // OpenSSL cannot make one.
  ssl_st* newSession(TlsAlertRecord* alerts) const;

  // Lets a session read and write a connected, non-blocking socket directly (without SIGPIPE
  // when the peer is gone). False when OpenSSL cannot make the glue.
  static bool attachSocket(ssl_st* session, int socket);
  // The errno of the socket call that last failed in a session given a socket above.
  static int socketError(ssl_st* session);

  // The failure of a session that has just reported an SSL error, from the alert it saw and
  // OpenSSL's error queue (which this empties).
  static NetError failure(const TlsAlertRecord& alerts);

  const PreSharedKey* keyFor(const char* identity) const;
  const PreSharedKey& clientKey() const { return keys_.front(); }

 private:
  explicit TlsContext(std::vector<PreSharedKey> keys) : keys_(std::move(keys)) {}
  bool configure(bool server);

  std::vector<PreSharedKey> keys_;
  ssl_ctx_st* context_ = nullptr;
};

}  // namespace orva::net
