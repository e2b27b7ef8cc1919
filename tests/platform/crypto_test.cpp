#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/crypto/constant_time.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/hmac.h"
#include "platform/crypto/pbkdf2.h"
#include "platform/crypto/secure_random.h"
#include "platform/crypto/sha256.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

TEST(SecureRandom, GivesTheCountAskedForAndNewBytesEachTime) {
  EXPECT_TRUE(SecureRandom::bytes(0).empty());
  const auto first = SecureRandom::bytes(32);
  const auto second = SecureRandom::bytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
}

TEST(SecureRandom, FillWritesTheWholeSpanAndNothingAroundIt) {
  constexpr std::uint8_t kSentinel = 0xA5;
  Bytes buffer(4096 + 2, kSentinel);
  SecureRandom::fill(std::span(buffer).subspan(1, 4096));
  EXPECT_EQ(buffer.front(), kSentinel);
  EXPECT_EQ(buffer.back(), kSentinel);
  // The last 64 bytes of the span all still equal to the sentinel would happen by chance once
  // in 2^512 runs: it means the fill stopped short.
  const auto tail = std::span(buffer).subspan(buffer.size() - 1 - 64, 64);
  EXPECT_FALSE(std::all_of(tail.begin(), tail.end(), [](auto b) { return b == kSentinel; }));
}

struct DigestCase {
  const char* name;
  std::string message;
  const char* digest;
};

class Sha256KnownAnswer : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha256KnownAnswer, InOneCallAndByteByByte) {
  const auto& c = GetParam();
  EXPECT_EQ(Sha256::digest(viewOf(c.message)), hex(c.digest));

  Sha256 hasher;
  for (char ch : c.message) hasher.update(viewOf(std::string_view(&ch, 1)));
  EXPECT_EQ(hasher.finish(), hex(c.digest));
}

// FIPS 180-2 examples and the digest of nothing.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256KnownAnswer,
    testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256, FinishStartsOverSoOneHasherServesSeveralDigests) {
  Sha256 hasher;
  hasher.update(viewOf("abc"));
  EXPECT_EQ(hasher.finish(), Sha256::digest(viewOf("abc")));
  EXPECT_EQ(hasher.finish(), Sha256::digest({}));
  EXPECT_EQ(hasher.update(viewOf("ab")).update(viewOf("c")).finish(),
            Sha256::digest(viewOf("abc")));
}

struct MacCase {
  const char* name;
  Bytes key;
  std::string message;
  const char* mac;
};

class HmacSha256KnownAnswer : public testing::TestWithParam<MacCase> {};

TEST_P(HmacSha256KnownAnswer, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(Hmac::sha256(c.key, viewOf(c.message)), hex(c.mac));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4231, HmacSha256KnownAnswer,
    testing::Values(MacCase{"Case1", repeated(0x0b, 20), "Hi There",
                            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
                    MacCase{"Case2ShortKey", Bytes{'J', 'e', 'f', 'e'},
                            "what do ya want for nothing?",
                            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
                    MacCase{"Case6KeyLongerThanABlock", repeated(0xaa, 131),
                            "Test Using Larger Than Block-Size Key - Hash Key First",
                            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
                    // Not in the RFC: an empty key is a valid key (all zeroes), not a missing one.
                    MacCase{"EmptyKeyAndMessage", Bytes{}, "",
                            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DerivationCase {
  const char* name;
  std::string password;
  std::string salt;
  std::uint32_t iterations;
  std::size_t length;
  const char* key;
};

class Pbkdf2KnownAnswer : public testing::TestWithParam<DerivationCase> {};

TEST_P(Pbkdf2KnownAnswer, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(Pbkdf2::hmacSha256(viewOf(c.password), viewOf(c.salt), c.iterations, c.length),
            hex(c.key));
}

// RFC 7914 section 11; the second vector is the one that shows the rounds are all run.
INSTANTIATE_TEST_SUITE_P(
    Rfc7914, Pbkdf2KnownAnswer,
    testing::Values(
        DerivationCase{"OneRound", "passwd", "salt", 1, 64,
                       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        DerivationCase{"ManyRounds", "Password", "NaCl", 80000, 64,
                       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // Not in the RFC: empty inputs still derive a key (a password of blanks only is empty).
        DerivationCase{"EmptyPasswordAndSalt", "", "", 2, 32,
                       "97398411d6aea43a77acef92226ab8278d4db0668bd1d7a76a725f7680ac45c5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pbkdf2DeathTest, NoRoundsOrNoOutputStopsTheProgramInsteadOfGivingAWeakKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Pbkdf2::hmacSha256(viewOf("pw"), viewOf("salt"), 0, 32), "at least one round");
  EXPECT_DEATH(Pbkdf2::hmacSha256(viewOf("pw"), viewOf("salt"), 1, 0), "key length");
}

struct CompareCase {
  const char* name;
  Bytes a;
  Bytes b;
  bool equal;
};

Bytes withBitFlipped(Bytes bytes, std::size_t index) {
  bytes[index] ^= 0x01;
  return bytes;
}

const Bytes kThirtyTwo = [] {
  Bytes bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}();

class ConstantTimeEqual : public testing::TestWithParam<CompareCase> {};

TEST_P(ConstantTimeEqual, Answers) {
  const auto& c = GetParam();
  EXPECT_EQ(ConstantTime::equal(c.a, c.b), c.equal);
  EXPECT_EQ(ConstantTime::equal(c.b, c.a), c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConstantTimeEqual,
    testing::Values(
        CompareCase{"BothEmpty", {}, {}, true},
        CompareCase{"SameBytes", kThirtyTwo, kThirtyTwo, true},
        CompareCase{"EmptyAgainstBytes", {}, kThirtyTwo, false},
        CompareCase{"PrefixOfOtherLength", Bytes(kThirtyTwo.begin(), kThirtyTwo.end() - 1),
                    kThirtyTwo, false},
        CompareCase{"FirstByteOneBitOff", withBitFlipped(kThirtyTwo, 0), kThirtyTwo, false},
        CompareCase{"LastByteOneBitOff", withBitFlipped(kThirtyTwo, 31), kThirtyTwo, false}),
    [](const auto& info) { return std::string(info.param.name); });

Bytes counting(std::uint8_t from, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(from + i);
  return bytes;
}

struct ExpansionCase {
  const char* name;
  Bytes inputKeyMaterial;
  Bytes salt;
  Bytes info;
  std::size_t length;
  const char* key;
};

class HkdfSha256KnownAnswer : public testing::TestWithParam<ExpansionCase> {};

TEST_P(HkdfSha256KnownAnswer, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(Hkdf::sha256(c.inputKeyMaterial, c.salt, c.info, c.length), hex(c.key));
}

// RFC 5869 appendix A.1 to A.3: one block and a half, several blocks with long inputs, and an
// empty salt and info.
INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfSha256KnownAnswer,
    testing::Values(
        ExpansionCase{"Basic", repeated(0x0b, 22), counting(0x00, 13), counting(0xf0, 10), 42,
                      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                      "34007208d5b887185865"},
        ExpansionCase{"LongInputs", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80), 82,
                      "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                      "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                      "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        ExpansionCase{"EmptySaltAndInfo", repeated(0x0b, 22), Bytes{}, Bytes{}, 42,
                      "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                      "9d201395faa4b61a96c8"},
        // Not in the RFC: empty key material still derives (checked against Python's hmac).
        ExpansionCase{"EmptyKeyMaterial", Bytes{},
                      Bytes{'q', 'b', 'a', '-', 't', 'i', 'c', 'k', 'e', 't', '-', '1'},
                      Bytes{'t', 'i', 'c', 'k', 'e', 't', '-', 'i', 'd'}, 16,
                      "2fcff650082860f7682b6d4621538737"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hkdf, ShorterOutputIsThePrefixOfLongerOutput) {
  const auto longer = Hkdf::sha256(repeated(1, 32), repeated(2, 8), repeated(3, 4), 255 * 32);
  EXPECT_EQ(longer.size(), 255u * 32);
  EXPECT_EQ(Hkdf::sha256(repeated(1, 32), repeated(2, 8), repeated(3, 4), 33),
            Bytes(longer.begin(), longer.begin() + 33));
}

TEST(HkdfDeathTest, NoOutputOrMoreThan255BlocksStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Hkdf::sha256(repeated(1, 32), {}, {}, 0), "output length");
  EXPECT_DEATH(Hkdf::sha256(repeated(1, 32), {}, {}, 255 * 32 + 1), "output length");
}

}  // namespace
}  // namespace orva
