#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include "nat/punch_identity.h"

namespace orva {
namespace {

gnutls_datum_t datumOf(const Bytes& bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())};
}

// The QUIC listener hands the identity to GnuTLS as a server credential, both parts in DER.
TEST(PunchIdentityGnuTls, IsTakenAsAServerCredential) {
  Bytes secret(32, 0x42);
  const auto identity = PunchIdentity::make(secret);
  ASSERT_NE(identity, nullptr);

  gnutls_certificate_credentials_t credentials = nullptr;
  ASSERT_EQ(gnutls_certificate_allocate_credentials(&credentials), GNUTLS_E_SUCCESS);
  const auto certificate = datumOf(identity->certificateDer);
  const auto key = datumOf(identity->privateKeyDer);
  const int index = gnutls_certificate_set_x509_key_mem2(credentials, &certificate, &key,
                                                         GNUTLS_X509_FMT_DER, nullptr, 0);
  EXPECT_GE(index, 0) << gnutls_strerror(index);
  gnutls_certificate_free_credentials(credentials);

  // Self-signed: it verifies under its own key.
  gnutls_x509_crt_t parsed = nullptr;
  ASSERT_EQ(gnutls_x509_crt_init(&parsed), GNUTLS_E_SUCCESS);
  ASSERT_EQ(gnutls_x509_crt_import(parsed, &certificate, GNUTLS_X509_FMT_DER), GNUTLS_E_SUCCESS);
  unsigned int status = 0;
  EXPECT_EQ(gnutls_x509_crt_verify(parsed, &parsed, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status),
            GNUTLS_E_SUCCESS);
  EXPECT_EQ(status, 0u);
  gnutls_x509_crt_deinit(parsed);
}

}  // namespace
}  // namespace orva
