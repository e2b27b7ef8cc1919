#pragma once

#include "platform/bytes.h"
#include "platform/net/certified_key.h"

namespace orva::test {

// A fresh self-signed P-256 certificate with its key, for a QUIC server in a test, and the public
// key a client pins to accept it.
struct TestIdentity {
  net::CertifiedKeyRef identity;
  Bytes publicKeyInfo;  // SubjectPublicKeyInfo DER
};

TestIdentity makeTestIdentity();

}  // namespace orva::test
