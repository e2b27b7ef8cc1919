#include "platform/crypto/chacha20_poly1305.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "platform/check.h"

namespace orva::ChaCha20Poly1305 {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Keys and nonces of another size, and pieces longer than OpenSSL's int counts, are refused
// before the cipher sees them.
bool fitsCipher(ByteView key, ByteView nonce, ByteView text, ByteView associatedData) {
  return key.size() == kKeySize && nonce.size() == kNonceSize && text.size() <= INT_MAX &&
         associatedData.size() <= INT_MAX;
}

// Starts the cipher with key and nonce; `encrypt` chooses the direction.
CipherContext started(ByteView key, ByteView nonce, bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return nullptr;
  if (EVP_CipherInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(),
                        encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return context;
}

// Feeds associated data (no output) or text (output into `out`); an empty piece is skipped.
bool feed(EVP_CIPHER_CTX* context, std::uint8_t* out, ByteView piece) {
  if (piece.empty()) return true;
  int written = 0;
  return EVP_CipherUpdate(context, out, &written, piece.data(), static_cast<int>(piece.size())) ==
             1 &&
         (out == nullptr || static_cast<std::size_t>(written) == piece.size());
}

}  // namespace

Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
  check(fitsCipher(key, nonce, plaintext, associatedData),
        "ChaCha20-Poly1305 sealing with a key or nonce of the wrong size");
  const auto context = started(key, nonce, true);
  check(context != nullptr, "ChaCha20-Poly1305 could not start");

  Bytes sealed(plaintext.size() + kTagSize);
  int finalBytes = 0;
  check(feed(context.get(), nullptr, associatedData) &&
            feed(context.get(), sealed.data(), plaintext) &&
            EVP_CipherFinal_ex(context.get(), sealed.data() + plaintext.size(), &finalBytes) == 1 &&
            finalBytes == 0 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                                sealed.data() + plaintext.size()) == 1,
        "ChaCha20-Poly1305 sealing failed");
  return sealed;
}

std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData) {
  if (sealed.size() < kTagSize) return std::nullopt;
  const ByteView ciphertext = sealed.first(sealed.size() - kTagSize);
  Bytes tag(sealed.end() - kTagSize, sealed.end());
  if (!fitsCipher(key, nonce, ciphertext, associatedData)) return std::nullopt;
  const auto context = started(key, nonce, false);
  if (!context) return std::nullopt;

  Bytes plaintext(ciphertext.size());
  int finalBytes = 0;
  const bool authentic =
      feed(context.get(), nullptr, associatedData) &&
      feed(context.get(), plaintext.data(), ciphertext) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) == 1 &&
      EVP_CipherFinal_ex(context.get(), plaintext.data() + plaintext.size(), &finalBytes) == 1;
  if (!authentic) return std::nullopt;
  return plaintext;
}

}  // namespace orva::ChaCha20Poly1305
