#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ngtcp2/ngtcp2_crypto.h>

#include "platform/bytes.h"
#include "platform/net/quic_server_identity.h"

struct gnutls_session_int;

namespace orva::net {

// The TLS 1.3 session inside one QUIC connection: GnuTLS set up for QUIC by ngtcp2's crypto
// helper, offering or accepting the given application protocols. The helper finds the
// connection through `connection`, which must outlive the session.
class QuicTlsSession {
 public:
  // A server presenting `identity`; it refuses a client that offers none of `protocols`.
  static std::unique_ptr<QuicTlsSession> server(std::shared_ptr<const QuicServerIdentity> identity,
                                                const std::vector<std::string>& protocols,
                                                ngtcp2_crypto_conn_ref connection);
  // A client offering `protocols`; it accepts only a server certificate whose public key, as
  // SubjectPublicKeyInfo DER, is `pinnedKey`.
  static std::unique_ptr<QuicTlsSession> client(const std::vector<std::string>& protocols,
                                                Bytes pinnedKey, ngtcp2_crypto_conn_ref connection);

  ~QuicTlsSession();
  QuicTlsSession(const QuicTlsSession&) = delete;
  QuicTlsSession& operator=(const QuicTlsSession&) = delete;

  gnutls_session_int* native() const { return session_; }

  // Keying material under `label` without a context (RFC 5705 as TLS 1.3 defines it).
  std::optional<Bytes> exportKeyingMaterial(std::string_view label, std::size_t length) const;
  // Whether the client turned the server's certificate down for its key.
  bool refusedServerKey() const { return anchor_.refusedKey; }

  // What GnuTLS's session pointer leads to: ngtcp2's crypto helper reads the first member, the
  // certificate check the others.
  struct Anchor {
    ngtcp2_crypto_conn_ref connection;
    const Bytes* pinnedKey = nullptr;
    bool refusedKey = false;
  };

 private:
  QuicTlsSession(ngtcp2_crypto_conn_ref connection,
                 std::shared_ptr<const QuicServerIdentity> identity, Bytes pinnedKey);

  bool setUp(bool isServer, const std::vector<std::string>& protocols);

  Anchor anchor_;
  const std::shared_ptr<const QuicServerIdentity> identity_;  // kept while the session uses it
  const Bytes pinnedKey_;
  gnutls_session_int* session_ = nullptr;
  gnutls_certificate_credentials_st* clientCredentials_ = nullptr;
};

}  // namespace orva::net
