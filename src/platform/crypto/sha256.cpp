#include "platform/crypto/sha256.h"

#include <openssl/evp.h>

#include "platform/check.h"

namespace orva {
namespace {

void startDigest(EVP_MD_CTX* context) {
  check(EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1, "SHA-256 could not start");
}

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Bytes Sha256::digest(ByteView bytes) { return Sha256().update(bytes).finish(); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  check(context_ != nullptr, "SHA-256 context allocation failed");
  startDigest(context_.get());
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(ByteView bytes) {
  check(context_ != nullptr, "SHA-256 used after being moved from");
  if (!bytes.empty()) {
    check(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1,
          "SHA-256 update failed");
  }
  return *this;
}

Bytes Sha256::finish() {
  check(context_ != nullptr, "SHA-256 used after being moved from");
  Bytes result(kDigestSize);
  unsigned int written = 0;
  check(EVP_DigestFinal_ex(context_.get(), result.data(), &written) == 1 && written == kDigestSize,
        "SHA-256 could not finish");
  startDigest(context_.get());
  return result;
}

}  // namespace orva
