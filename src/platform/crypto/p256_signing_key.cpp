#include "platform/crypto/p256_signing_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <utility>

namespace orva {
namespace {

struct BignumDeleter {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct GroupDeleter {
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointDeleter {
  void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};
struct ParamBuilderDeleter {
  void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
};
// The parameters hold a copy of the private scalar: wiped before they go.
struct ParamsDeleter {
  void operator()(OSSL_PARAM* params) const {
    if (OSSL_PARAM* scalar = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_PRIV_KEY)) {
      OPENSSL_cleanse(scalar->data, scalar->data_size);
    }
    OSSL_PARAM_free(params);
  }
};
struct KeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct Pkcs8Deleter {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;
using Group = std::unique_ptr<EC_GROUP, GroupDeleter>;

void cleanse(Bytes& bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

Bignum bignumOf(ByteView bytes) {
  return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

std::optional<Bytes> publicPointOf(const EC_GROUP& group, const BIGNUM& scalar) {
  const std::unique_ptr<EC_POINT, PointDeleter> point(EC_POINT_new(&group));
  if (point == nullptr ||
      EC_POINT_mul(&group, point.get(), &scalar, nullptr, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  Bytes encoded(P256SigningKey::kPublicPointSize);
  const auto written = EC_POINT_point2oct(&group, point.get(), POINT_CONVERSION_UNCOMPRESSED,
                                          encoded.data(), encoded.size(), nullptr);
  if (written != encoded.size()) return std::nullopt;
  return encoded;
}

EVP_PKEY* keyPairOf(const BIGNUM& scalar, const Bytes& publicPoint) {
  const std::unique_ptr<OSSL_PARAM_BLD, ParamBuilderDeleter> builder(OSSL_PARAM_BLD_new());
  if (builder == nullptr) return nullptr;
  static char groupName[] = "prime256v1";
  if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(),
                                       publicPoint.size()) != 1) {
    return nullptr;
  }
  const std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(builder.get()));
  const std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1) {
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) return nullptr;
  return key;
}

}  // namespace

void P256SigningKey::KeyDeleter::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

bool P256SigningKey::isScalar(ByteView bytes) {
  if (bytes.size() != kScalarSize) return false;
  const auto group = p256();
  const auto number = bignumOf(bytes);
  if (group == nullptr || number == nullptr) return false;
  return !BN_is_zero(number.get()) && BN_cmp(number.get(), EC_GROUP_get0_order(group.get())) < 0;
}

std::optional<P256SigningKey> P256SigningKey::fromScalar(Bytes scalar) {
  struct WipeOnReturn {
    Bytes& bytes;
    ~WipeOnReturn() { cleanse(bytes); }
  } wipeGiven{scalar};
  if (!isScalar(scalar)) return std::nullopt;

  const auto group = p256();
  const auto number = bignumOf(scalar);
  if (group == nullptr || number == nullptr) return std::nullopt;
  auto publicPoint = publicPointOf(*group, *number);
  if (!publicPoint) return std::nullopt;
  KeyHandle key(keyPairOf(*number, *publicPoint));
  if (key == nullptr) return std::nullopt;
  return P256SigningKey(scalar, std::move(*publicPoint), std::move(key));
}

P256SigningKey::P256SigningKey(Bytes scalar, Bytes publicPoint, KeyHandle key)
    : scalar_(std::move(scalar)), publicPoint_(std::move(publicPoint)), key_(std::move(key)) {}

P256SigningKey::P256SigningKey(P256SigningKey&& other) noexcept
    : scalar_(std::move(other.scalar_)),
      publicPoint_(std::move(other.publicPoint_)),
      key_(std::move(other.key_)) {}

P256SigningKey& P256SigningKey::operator=(P256SigningKey&& other) noexcept {
  if (this != &other) {
    wipe();
    scalar_ = std::move(other.scalar_);
    publicPoint_ = std::move(other.publicPoint_);
    key_ = std::move(other.key_);
  }
  return *this;
}

P256SigningKey::~P256SigningKey() { wipe(); }

void P256SigningKey::wipe() { cleanse(scalar_); }

std::optional<Bytes> P256SigningKey::signSha256(ByteView message) const {
  const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1) {
    return std::nullopt;
  }
  std::size_t length = 0;
  if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
    return std::nullopt;
  }
  Bytes signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
      1) {
    return std::nullopt;
  }
  signature.resize(length);
  return signature;
}

std::optional<Bytes> P256SigningKey::pkcs8Der() const {
  const std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Deleter> info(EVP_PKEY2PKCS8(key_.get()));
  if (info == nullptr) return std::nullopt;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (length <= 0) return std::nullopt;
  Bytes der(static_cast<std::size_t>(length));
  auto* cursor = der.data();
  if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &cursor) != length) {
    cleanse(der);
    return std::nullopt;
  }
  return der;
}

}  // namespace orva
