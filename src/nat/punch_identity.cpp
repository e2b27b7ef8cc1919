#include "nat/punch_identity.h"

namespace orva::PunchIdentity {

net::CertifiedKeyRef make(ByteView deviceKey, const PunchCert::Signer& sign) {
  const auto key = PunchCert::signingKey(deviceKey);
  if (!key) return nullptr;
  auto certificate = PunchCert::certificateDER(*key, sign);
  if (!certificate) return nullptr;
  auto privateKey = key->pkcs8Der();
  if (!privateKey) return nullptr;
  return std::make_shared<const net::CertifiedKey>(std::move(*certificate), std::move(*privateKey));
}

}  // namespace orva::PunchIdentity
