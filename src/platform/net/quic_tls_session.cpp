#include "platform/net/quic_tls_session.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <type_traits>

namespace orva::net {
namespace {

// TLS 1.3 only, with the ciphers QUIC's packet protection knows; no middlebox compatibility
// records, which QUIC forbids.
constexpr const char* kPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "%DISABLE_TLS13_COMPAT_MODE";

static_assert(std::is_standard_layout_v<QuicTlsSession::Anchor>,
              "the crypto helper reads the anchor as its first member");

QuicTlsSession::Anchor& anchorOf(gnutls_session_t session) {
  return *static_cast<QuicTlsSession::Anchor*>(gnutls_session_get_ptr(session));
}

// GnuTLS refuses a client whose offered protocols miss ours; a client that offers none at all
// is refused here.
int requireProtocol(gnutls_session_t session, unsigned int, unsigned int, unsigned int,
                    const gnutls_datum_t*) {
  gnutls_datum_t selected{};
  if (gnutls_alpn_get_selected_protocol(session, &selected) != GNUTLS_E_SUCCESS) {
    return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  }
  return GNUTLS_E_SUCCESS;
}

std::optional<Bytes> publicKeyInfoOf(const gnutls_datum_t& certificate) {
  gnutls_pubkey_t key = nullptr;
  if (gnutls_pubkey_init(&key) != GNUTLS_E_SUCCESS) return std::nullopt;
  std::optional<Bytes> info;
  gnutls_datum_t der{};
  if (gnutls_pubkey_import_x509_raw(key, &certificate, GNUTLS_X509_FMT_DER, 0) ==
          GNUTLS_E_SUCCESS &&
      gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &der) == GNUTLS_E_SUCCESS) {
    info = Bytes(der.data, der.data + der.size);
    gnutls_free(der.data);
  }
  gnutls_pubkey_deinit(key);
  return info;
}

// The server proves it holds the certificate's key in the handshake itself, so a certificate
// that carries the pinned key is the one expected; nothing else about it matters.
int requirePinnedKey(gnutls_session_t session) {
  QuicTlsSession::Anchor& anchor = anchorOf(session);
  unsigned int count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
  const auto key = chain != nullptr && count > 0 ? publicKeyInfoOf(chain[0]) : std::nullopt;
  if (key && anchor.pinnedKey != nullptr && *key == *anchor.pinnedKey) return 0;
  anchor.refusedKey = true;
  return GNUTLS_E_CERTIFICATE_ERROR;
}

std::vector<gnutls_datum_t> datumsOf(const std::vector<std::string>& protocols) {
  std::vector<gnutls_datum_t> datums;
  datums.reserve(protocols.size());
  for (const auto& protocol : protocols) {
    datums.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(protocol.data())),
                      static_cast<unsigned int>(protocol.size())});
  }
  return datums;
}

}  // namespace

std::unique_ptr<QuicTlsSession> QuicTlsSession::server(
    std::shared_ptr<const QuicServerIdentity> identity, const std::vector<std::string>& protocols,
    ngtcp2_crypto_conn_ref connection) {
  std::unique_ptr<QuicTlsSession> session(new QuicTlsSession(connection, std::move(identity), {}));
  if (!session->setUp(true, protocols)) return nullptr;
  return session;
}

std::unique_ptr<QuicTlsSession> QuicTlsSession::client(const std::vector<std::string>& protocols,
                                                       Bytes pinnedKey,
                                                       ngtcp2_crypto_conn_ref connection) {
  std::unique_ptr<QuicTlsSession> session(
      new QuicTlsSession(connection, nullptr, std::move(pinnedKey)));
  if (!session->setUp(false, protocols)) return nullptr;
  return session;
}

QuicTlsSession::QuicTlsSession(ngtcp2_crypto_conn_ref connection,
                               std::shared_ptr<const QuicServerIdentity> identity, Bytes pinnedKey)
    : identity_(std::move(identity)), pinnedKey_(std::move(pinnedKey)) {
  anchor_.connection = connection;
  anchor_.pinnedKey = &pinnedKey_;
}

QuicTlsSession::~QuicTlsSession() {
  if (session_ != nullptr) gnutls_deinit(session_);
  if (clientCredentials_ != nullptr) gnutls_certificate_free_credentials(clientCredentials_);
}

bool QuicTlsSession::setUp(bool isServer, const std::vector<std::string>& protocols) {
  const unsigned int role = isServer ? GNUTLS_SERVER : GNUTLS_CLIENT;
  if (gnutls_init(&session_, role | GNUTLS_NO_END_OF_EARLY_DATA) != GNUTLS_E_SUCCESS) {
    session_ = nullptr;
    return false;
  }
  if (gnutls_priority_set_direct(session_, kPriorities, nullptr) != GNUTLS_E_SUCCESS) return false;
  const int configured = isServer ? ngtcp2_crypto_gnutls_configure_server_session(session_)
                                  : ngtcp2_crypto_gnutls_configure_client_session(session_);
  if (configured != 0) return false;
  gnutls_session_set_ptr(session_, &anchor_);

  gnutls_certificate_credentials_t credentials = nullptr;
  if (isServer) {
    credentials = identity_->credentials();
    gnutls_handshake_set_hook_function(session_, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST,
                                       requireProtocol);
  } else {
    if (gnutls_certificate_allocate_credentials(&clientCredentials_) != GNUTLS_E_SUCCESS) {
      clientCredentials_ = nullptr;
      return false;
    }
    credentials = clientCredentials_;
    gnutls_session_set_verify_function(session_, requirePinnedKey);
  }
  if (gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials) != GNUTLS_E_SUCCESS) {
    return false;
  }
  if (protocols.empty()) return true;  // offers none: only a test peer does this
  const auto datums = datumsOf(protocols);
  return gnutls_alpn_set_protocols(session_, datums.data(), static_cast<unsigned>(datums.size()),
                                   GNUTLS_ALPN_MANDATORY) == GNUTLS_E_SUCCESS;
}

std::optional<Bytes> QuicTlsSession::exportKeyingMaterial(std::string_view label,
                                                          std::size_t length) const {
  Bytes material(length);
  // In TLS 1.3 no context and an empty one give the same secret.
  if (gnutls_prf_rfc5705(session_, label.size(), label.data(), 0, nullptr, length,
                         reinterpret_cast<char*>(material.data())) != GNUTLS_E_SUCCESS) {
    return std::nullopt;
  }
  return material;
}

}  // namespace orva::net
