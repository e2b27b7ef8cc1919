#pragma once

#include "nat/punch_cert.h"
#include "platform/bytes.h"
#include "platform/net/certified_key.h"

namespace orva {

// The TLS identity a punch door or punch test presents: the certificate derived from the secret
// shared with the phone, with its private key, in the DER forms the QUIC listener reads. Made
// afresh whenever one is needed; nothing is stored.
namespace PunchIdentity {

// Nothing (a null reference) when no identity can be made: no key from the secret, or the
// certificate could not be signed. Callers then decline with "no identity".
net::CertifiedKeyRef make(ByteView deviceKey,
                          const PunchCert::Signer& sign = PunchCert::signWithKey);

}  // namespace PunchIdentity
}  // namespace orva
