#include "platform/crypto/chacha20_poly1305.h"

#include <gmock/gmock.h>

#include <string>

#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

// RFC 8439 section 2.8.2: the sealing example.
struct SunscreenVector {
  Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  Bytes nonce = hex("070000004041424344454647");
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  Bytes sealed =
      hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
          "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
          "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
          "3ff4def08e4b7a9de576d26586cec64b6116"
          "1ae10b594f09e26a7e902ecbd0600691");
};

// RFC 8439 appendix A.5: a 265-byte message, so the last Poly1305 block is partial.
struct DraftsVector {
  Bytes key = hex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
  Bytes nonce = hex("000000000102030405060708");
  Bytes aad = hex("f33388860000000000004e91");
  Bytes sealed =
      hex("64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb2"
          "4c6cfc18755d43eea09ee94e382d26b0bdb7b73c321b0100d4f03b7f355894cf"
          "332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c855"
          "9797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4"
          "b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523e"
          "af4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a"
          "0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a10"
          "49e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29"
          "a6ad5cb4022b02709b"
          "eead9d67890cbb22392336fea1851f38");
  std::string plaintext =
      "Internet-Drafts are draft documents valid for a maximum of six months and may be "
      "updated, replaced, or obsoleted by other documents at any time. It is inappropriate to "
      "use Internet-Drafts as reference material or to cite them other than as "
      "/\xe2\x80\x9cwork in progress./\xe2\x80\x9d";
};

std::string plainTextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ChaCha20Poly1305, SealsTheSunscreenExampleToItsCiphertextAndTag) {
  const SunscreenVector v;
  EXPECT_EQ(ChaCha20Poly1305::seal(v.key, v.nonce, viewOf(v.plaintext), v.aad), v.sealed);
  const auto opened = ChaCha20Poly1305::open(v.key, v.nonce, v.sealed, v.aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(plainTextOf(*opened), v.plaintext);
}

TEST(ChaCha20Poly1305, OpensTheAppendixMessageWithAPartialLastBlock) {
  const DraftsVector v;
  const auto opened = ChaCha20Poly1305::open(v.key, v.nonce, v.sealed, v.aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(plainTextOf(*opened), v.plaintext);
  EXPECT_EQ(ChaCha20Poly1305::seal(v.key, v.nonce, viewOf(v.plaintext), v.aad), v.sealed);
}

// Every single flipped bit of nonce, associated data, ciphertext or tag must be refused: any
// that got through would let a forger move a box's meaning.
TEST(ChaCha20Poly1305, RefusesEveryFlippedBitOfNonceDataCiphertextAndTag) {
  const DraftsVector v;
  struct Part {
    const char* name;
    Bytes bytes;
  };
  for (auto part :
       {Part{"nonce", v.nonce}, Part{"aad", v.aad}, Part{"sealed", v.sealed}, Part{"key", v.key}}) {
    for (std::size_t bit = 0; bit < part.bytes.size() * 8; ++bit) {
      Bytes flipped = part.bytes;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const std::string_view name = part.name;
      const auto opened = ChaCha20Poly1305::open(
          name == "key" ? flipped : v.key, name == "nonce" ? flipped : v.nonce,
          name == "sealed" ? flipped : v.sealed, name == "aad" ? flipped : v.aad);
      EXPECT_FALSE(opened.has_value()) << part.name << " bit " << bit;
    }
  }
}

TEST(ChaCha20Poly1305, AnEmptyMessageIsATagThatStillGuardsTheAssociatedData) {
  const SunscreenVector v;
  const Bytes sealed = ChaCha20Poly1305::seal(v.key, v.nonce, {}, v.aad);
  ASSERT_EQ(sealed.size(), ChaCha20Poly1305::kTagSize);
  EXPECT_EQ(ChaCha20Poly1305::open(v.key, v.nonce, sealed, v.aad), Bytes{});
  EXPECT_FALSE(ChaCha20Poly1305::open(v.key, v.nonce, sealed, {}).has_value());
}

TEST(ChaCha20Poly1305, OpeningRefusesWrongSizesInsteadOfGuessing) {
  const SunscreenVector v;
  const Bytes shortKey(v.key.begin(), v.key.end() - 1);
  const Bytes longNonce = hex("07000000404142434445464700");
  EXPECT_FALSE(ChaCha20Poly1305::open(shortKey, v.nonce, v.sealed, v.aad).has_value());
  EXPECT_FALSE(ChaCha20Poly1305::open(v.key, longNonce, v.sealed, v.aad).has_value());
  EXPECT_FALSE(
      ChaCha20Poly1305::open(v.key, v.nonce, Bytes(ChaCha20Poly1305::kTagSize - 1), v.aad));
}

TEST(ChaCha20Poly1305, SealingWithAKeyOfTheWrongSizeStopsTheProgram) {
  const SunscreenVector v;
  EXPECT_DEATH(ChaCha20Poly1305::seal(Bytes(16), v.nonce, viewOf(v.plaintext), v.aad),
               "wrong size");
}

}  // namespace
}  // namespace orva
