#include "platform/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <memory>

#include "platform/check.h"

namespace orva::Hkdf {
namespace {

constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kMostBlocks = 255;

struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextDeleter {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// OpenSSL takes the octet strings through non-const pointers but only reads them.
void* readOnly(ByteView bytes) {
  static std::uint8_t nothing = 0;
  return bytes.empty() ? &nothing : const_cast<std::uint8_t*>(bytes.data());
}

}  // namespace

Bytes sha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length) {
  check(length >= 1 && length <= kMostBlocks * kSha256Size, "HKDF output length out of range");

  const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  check(kdf != nullptr, "HKDF is not available");
  const std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter> context(EVP_KDF_CTX_new(kdf.get()));
  check(context != nullptr, "HKDF context allocation failed");

  static char digest[] = "SHA256";
  const std::array params{
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, readOnly(inputKeyMaterial),
                                        inputKeyMaterial.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, readOnly(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, readOnly(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes key(length);
  check(EVP_KDF_derive(context.get(), key.data(), key.size(), params.data()) == 1,
        "HKDF-SHA256 failed");
  return key;
}

}  // namespace orva::Hkdf
