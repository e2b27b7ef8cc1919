#pragma once

#include <memory>

#include "platform/net/certified_key.h"

struct gnutls_certificate_credentials_st;

namespace orva::net {

// A listener's certificate and key as the TLS library holds them, shared by every connection the
// listener accepts.
class QuicServerIdentity {
 public:
  // Nothing when the TLS library does not take the certificate or the key.
  static std::shared_ptr<const QuicServerIdentity> make(const CertifiedKey& identity);

  ~QuicServerIdentity();
  QuicServerIdentity(const QuicServerIdentity&) = delete;
  QuicServerIdentity& operator=(const QuicServerIdentity&) = delete;

  gnutls_certificate_credentials_st* credentials() const { return credentials_; }

 private:
  explicit QuicServerIdentity(gnutls_certificate_credentials_st* credentials)
      : credentials_(credentials) {}

  gnutls_certificate_credentials_st* const credentials_;
};

}  // namespace orva::net
