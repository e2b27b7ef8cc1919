#include "remote/test_authority.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace orva::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void require(bool condition) {
  if (!condition) std::abort();  // the test's own setup is broken
}

bool isAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

void addExtension(X509* certificate, X509* issuer, int id, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
  require(extension != nullptr);
  require(X509_add_ext(certificate, extension, -1) == 1);
  X509_EXTENSION_free(extension);
}

Certificate unsignedCertificate(const std::string& commonName, EVP_PKEY* key, long serial) {
  Certificate certificate(X509_new());
  require(certificate != nullptr);
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(certificate.get(), key);
  return certificate;
}

// What `write` puts into a memory buffer, as text.
template <class Write>
std::string pemWith(Write write) {
  BIO* out = BIO_new(BIO_s_mem());
  require(out != nullptr && write(out) == 1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(out);
  return pem;
}

std::string pemOf(X509* certificate) {
  return pemWith([certificate](BIO* out) { return PEM_write_bio_X509(out, certificate); });
}

std::string pemOf(EVP_PKEY* key) {
  return pemWith([key](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

}  // namespace

struct TestAuthority::Keys {
  Key key;
  Certificate certificate;
  mutable long nextSerial = 2;
};

TestAuthority::TestAuthority(const std::string& name) : keys_(std::make_unique<Keys>()) {
  keys_->key.reset(EVP_EC_gen("P-256"));
  require(keys_->key != nullptr);
  keys_->certificate = unsignedCertificate(name, keys_->key.get(), 1);
  X509* ca = keys_->certificate.get();
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  require(X509_sign(ca, keys_->key.get(), EVP_sha256()) > 0);
  certificatePem_ = pemOf(ca);
}

TestAuthority::~TestAuthority() = default;

TestAuthority::Issued TestAuthority::issue(const std::string& host) const {
  const Key key(EVP_EC_gen("P-256"));
  require(key != nullptr);
  auto certificate = unsignedCertificate(host, key.get(), keys_->nextSerial++);
  X509* ca = keys_->certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca));
  addExtension(certificate.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), ca, NID_ext_key_usage, "serverAuth");
  addExtension(certificate.get(), ca, NID_authority_key_identifier, "keyid");
  addExtension(certificate.get(), ca, NID_subject_alt_name,
               (isAddress(host) ? "IP:" : "DNS:") + host);
  require(X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) > 0);
  return {pemOf(certificate.get()), pemOf(key.get())};
}

}  // namespace orva::test
