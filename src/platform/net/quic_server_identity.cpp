#include "platform/net/quic_server_identity.h"

#include <gnutls/gnutls.h>

namespace orva::net {
namespace {

gnutls_datum_t datumOf(const Bytes& bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())};
}

}  // namespace

std::shared_ptr<const QuicServerIdentity> QuicServerIdentity::make(const CertifiedKey& identity) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) return nullptr;
  const gnutls_datum_t certificate = datumOf(identity.certificateDer);
  const gnutls_datum_t key = datumOf(identity.privateKeyDer);
  // The key is plain PKCS#8 DER: no password.
  if (gnutls_certificate_set_x509_key_mem2(credentials, &certificate, &key, GNUTLS_X509_FMT_DER,
                                           nullptr, 0) < 0) {
    gnutls_certificate_free_credentials(credentials);
    return nullptr;
  }
  return std::shared_ptr<const QuicServerIdentity>(new QuicServerIdentity(credentials));
}

QuicServerIdentity::~QuicServerIdentity() { gnutls_certificate_free_credentials(credentials_); }

}  // namespace orva::net
