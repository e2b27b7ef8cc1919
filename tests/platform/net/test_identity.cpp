#include "test_identity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

namespace orva::test {
namespace {

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* value) { Free(value); })>;

template <class T, int (*Encode)(const T*, unsigned char**)>
Bytes derOf(const T* value) {
  unsigned char* der = nullptr;
  const int length = Encode(value, &der);
  if (length <= 0) std::abort();
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

TestIdentity makeTestIdentity() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> certificate(X509_new());
  if (!key || !certificate) std::abort();
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("orva test door"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) std::abort();

  Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> pkcs8(EVP_PKEY2PKCS8(key.get()));
  if (!pkcs8) std::abort();
  TestIdentity made;
  made.identity = std::make_shared<net::CertifiedKey>(
      derOf<X509, i2d_X509>(certificate.get()),
      derOf<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(pkcs8.get()));
  made.publicKeyInfo = derOf<EVP_PKEY, i2d_PUBKEY>(key.get());
  return made;
}

}  // namespace orva::test
