#pragma once

#include <openssl/crypto.h>

#include <memory>

#include "platform/bytes.h"

namespace orva::net {

// A server's own certificate and its private key, both DER (the key as PKCS#8), as a QUIC
// listener presents them. The key bytes are wiped when the value goes; it is shared, never copied.
struct CertifiedKey {
  Bytes certificateDer;
  Bytes privateKeyDer;

  CertifiedKey(Bytes certificate, Bytes privateKey)
      : certificateDer(std::move(certificate)), privateKeyDer(std::move(privateKey)) {}
  CertifiedKey(const CertifiedKey&) = delete;
  CertifiedKey& operator=(const CertifiedKey&) = delete;
  ~CertifiedKey() { OPENSSL_cleanse(privateKeyDer.data(), privateKeyDer.size()); }
};

using CertifiedKeyRef = std::shared_ptr<const CertifiedKey>;

}  // namespace orva::net
