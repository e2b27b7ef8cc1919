#include "nat/stun.h"

#include <gmock/gmock.h>

#include "platform/net/stun_datagram.h"
#include "stun_messages.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

const STUN::TransactionID kID{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const STUN::TransactionID kOtherID{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

TEST(StunBindingRequest, IsTheHeaderWithTheCookieAndTheID) {
  EXPECT_EQ(STUN::bindingRequest(kID),
            hex("00 01 00 00 21 12 A4 42 | 00 01 02 03 04 05 06 07 08 09 0A 0B"));
}

struct AnswerCase {
  const char* name;
  Bytes datagram;
  std::optional<STUN::Mapped> expected;
};

class StunMappedAddress : public testing::TestWithParam<AnswerCase> {};

TEST_P(StunMappedAddress, ReadsTheAnswer) {
  EXPECT_EQ(STUN::mappedAddress(GetParam().datagram, kID), GetParam().expected);
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<AnswerCase> answerCases() {
  using test::addressAttribute;
  using test::mappedAddress;
  using test::stunMessage;
  using test::xorMappedAddress;
  const auto plain = mappedAddress("203.0.113.7", 50000);
  const auto xored = xorMappedAddress(kID, "198.51.100.9", 40000);
  const STUN::Mapped plainSeen{"203.0.113.7", 50000};
  const STUN::Mapped xoredSeen{"198.51.100.9", 40000};
  // Declares 8 value bytes; only the header and 4 of them arrive.
  const auto overrunning = cut(stunMessage(kID, {plain, xored}), 20 + 12 + 8);
  // The length field covers the MAPPED-ADDRESS and the XOR one's header only: its value, although
  // it arrived, lies past the answer's end.
  const auto pastLengthField = stunMessage(kID, {plain, xored}, test::kBindingSuccess, 16);
  const test::StunAttribute unknownPadded{0x8020, {1, 2, 3, 4, 5}};
  return {
      {"OnlyMappedAddress", stunMessage(kID, {plain}), plainSeen},
      {"XorMappedWinsWhenFirst", stunMessage(kID, {xored, plain}), xoredSeen},
      {"XorMappedWinsWhenSecond", stunMessage(kID, {plain, xored}), xoredSeen},
      {"LaterMappedAddressReplacesAnEarlierOne",
       stunMessage(kID, {mappedAddress("192.0.2.1", 1), plain}), plainSeen},
      {"AnotherTransactionID", stunMessage(kOtherID, {xored, plain}), std::nullopt},
      {"ErrorResponse", stunMessage(kID, {xored}, 0x0111), std::nullopt},
      {"BindingRequestItself", stunMessage(kID, {xored}, 0x0001), std::nullopt},
      {"FewerThan20Bytes", cut(stunMessage(kID, {}), 19), std::nullopt},
      {"WrongCookie",
       [&] {
         auto bytes = stunMessage(kID, {plain});
         bytes[7] ^= 1;
         return bytes;
       }(),
       std::nullopt},
      {"LengthFieldBeyondWhatArrivedIsReadToTheEnd",
       stunMessage(kID, {plain}, test::kBindingSuccess, 200), plainSeen},
      {"AttributeRunningPastTheReceivedEndStopsTheWalk", overrunning, plainSeen},
      {"AttributeRunningPastTheLengthFieldStopsTheWalk", pastLengthField, plainSeen},
      {"XorFamily3SkippedLaterMappedUsed",
       stunMessage(kID, {addressAttribute(0x0020, 3, 1, {1, 2, 3, 4}), plain}), plainSeen},
      {"UnknownAttributeSkippedWithItsPadding", stunMessage(kID, {unknownPadded, plain}),
       plainSeen},
      {"AddressValueShorterThan8Bytes",
       stunMessage(kID, {addressAttribute(0x0001, 1, 1, {1, 2, 3})}), std::nullopt},
      {"XorIPv6", stunMessage(kID, {xorMappedAddress(kID, "2001:db8::1:2", 443)}),
       STUN::Mapped{"2001:db8::1:2", 443}},
      {"IPv6WithoutAll16AddressBytes",
       stunMessage(kID, {addressAttribute(0x0001, 2, 443, Bytes(12, 0x20))}), std::nullopt},
      {"NoAddressAttribute", stunMessage(kID, {unknownPadded}), std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, StunMappedAddress, testing::ValuesIn(answerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
  const char* name;
  Bytes datagram;
  bool isStun;
};

class StunDatagramShape : public testing::TestWithParam<ShapeCase> {};

// How a socket shared with QUIC tells a STUN answer from a QUIC packet.
TEST_P(StunDatagramShape, TellsStunFromQuic) {
  EXPECT_EQ(net::looksLikeStun(GetParam().datagram), GetParam().isStun);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StunDatagramShape,
    testing::Values(
        ShapeCase{"BindingAnswer", test::stunMessage(kID, {}), true},
        ShapeCase{"QuicLongHeader",
                  hex("C0 00 00 00 01 | 21 12 A4 42 00 00 00 00 00 00 00 00 00 00 00 00"), false},
        ShapeCase{"QuicShortHeader",
                  hex("40 12 00 00 21 12 A4 42 | 00 00 00 00 00 00 00 00 00 00 00 00"), false},
        ShapeCase{"NoCookie", hex("01 01 00 00 21 12 A4 43 | 00 00 00 00 00 00 00 00 00 00 00 00"),
                  false},
        ShapeCase{"TooShort", hex("01 01 00 00 21 12 A4 42 | 00 00 00 00 00 00 00 00 00 00 00"),
                  false},
        ShapeCase{"Punch", Bytes{'o', 'r', 'v', 'a', '-', 'p', 'u', 'n', 'c', 'h'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
