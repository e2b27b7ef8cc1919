#include "remote/rendezvous_message.h"

#include <gmock/gmock.h>

#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

RendezvousMessage emptyAnswer() {
  RendezvousMessage message;
  message.kind = RendezvousKind::answer;
  message.timestamp = 0x0102030405060708;
  message.nonce = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  message.mapping = MappingKind::changes;
  return message;
}

TEST(RendezvousMessageLayout, AnAnswerWithoutCandidatesIs29BytesInWireOrder) {
  EXPECT_EQ(emptyAnswer().encoded(),
            hex("01 | 02 | 0807060504030201 | a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                "| 02 | 00 | 00"));
}

TEST(RendezvousMessageLayout, OneCandidateAddsItsFourAddressBytesAndPort) {
  auto message = emptyAnswer();
  message.candidates = {{"203.0.113.9", 0xBEEF}};
  const auto bytes = message.encoded();
  ASSERT_EQ(bytes.size(), 35u);
  EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.end()), hex("01 | cb 00 71 09 | ef be"));
}

Bytes wireNonce(const RendezvousMessage& message) {
  const auto bytes = message.encoded();
  EXPECT_EQ(bytes.size(), RendezvousMessage::kHeaderSize);
  return Bytes(bytes.begin() + 10, bytes.begin() + 26);
}

TEST(RendezvousMessageLayout, TheNonceIsPaddedWithZerosOrCutTo16Bytes) {
  auto message = emptyAnswer();
  message.nonce = hex("01020304050607080910");
  EXPECT_EQ(wireNonce(message), hex("01020304050607080910 000000000000"));
  message.nonce = hex("000102030405060708090a0b0c0d0e0f 10111213");
  EXPECT_EQ(wireNonce(message), hex("000102030405060708090a0b0c0d0e0f"));
}

TEST(RendezvousMessageLayout, OnlyTheFirstFourIPv4CandidatesAreWrittenOthersSkippedUncounted) {
  auto message = emptyAnswer();
  message.candidates = {{"2001:db8::1", 1},      {"10.0.0.1", 1}, {"not an address", 2},
                        {"::ffff:192.0.2.7", 2}, {"10.0.0.3", 3}, {"fe80::1%en0", 4},
                        {"10.0.0.4%eth0", 4},    {"10.0.0.5", 5}, {"10.0.0.6", 6}};
  const auto decoded = RendezvousMessage::decode(message.encoded());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_THAT(decoded->candidates,
              testing::ElementsAre(RemoteEndpoint{"10.0.0.1", 1}, RemoteEndpoint{"192.0.2.7", 2},
                                   RemoteEndpoint{"10.0.0.3", 3}, RemoteEndpoint{"10.0.0.4", 4}));
}

TEST(RendezvousMessageLayout, DecodesAddressesAsPlainDottedDecimal) {
  const auto bytes =
      hex("01 01 0000000000000000 00000000000000000000000000000000 01 00"
          "02 | 0a 00 00 01 | 50 00 | ff 00 09 63 | 01 00");
  const auto decoded = RendezvousMessage::decode(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->kind, RendezvousKind::offer);
  EXPECT_EQ(decoded->mapping, MappingKind::stable);
  EXPECT_THAT(decoded->candidates, testing::ElementsAre(RemoteEndpoint{"10.0.0.1", 80},
                                                        RemoteEndpoint{"255.0.9.99", 1}));
}

struct ChangedByte {
  const char* name;
  std::size_t offset;
  std::uint8_t value;
};

class RendezvousMessageRefused : public testing::TestWithParam<ChangedByte> {};

TEST_P(RendezvousMessageRefused, DecodesToNothing) {
  auto message = emptyAnswer();
  message.candidates = {{"10.0.0.1", 1}};
  auto bytes = message.encoded();
  bytes[GetParam().offset] = GetParam().value;
  EXPECT_FALSE(RendezvousMessage::decode(bytes).has_value()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, RendezvousMessageRefused,
                         testing::Values(ChangedByte{"layout version 2", 0, 2},
                                         ChangedByte{"layout version 0", 0, 0},
                                         ChangedByte{"kind 0", 1, 0}, ChangedByte{"kind 3", 1, 3},
                                         ChangedByte{"five candidates", 28, 5}));

TEST(RendezvousMessageLayout, FiveCandidatesAreRefusedEvenWithTheirBytesThere) {
  auto bytes = emptyAnswer().encoded();
  bytes.back() = 5;
  bytes.resize(bytes.size() + 5 * 6, 1);
  EXPECT_FALSE(RendezvousMessage::decode(bytes).has_value());
}

TEST(RendezvousMessageLayout, ALayoutCutAnywhereDecodesToNothing) {
  auto message = emptyAnswer();
  message.candidates = {{"10.0.0.1", 1}, {"10.0.0.2", 2}};
  const auto bytes = message.encoded();
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(RendezvousMessage::decode(ByteView(bytes).first(length)).has_value()) << length;
  }
  EXPECT_TRUE(RendezvousMessage::decode(bytes).has_value());
}

TEST(RendezvousMessageLayout, AnUnknownMappingReadsAsUnknownAndTrailingBytesAreIgnored) {
  auto bytes = emptyAnswer().encoded();
  bytes[26] = 9;
  bytes.push_back(0xEE);
  bytes.push_back(0xFF);
  const auto decoded = RendezvousMessage::decode(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->mapping, MappingKind::unknown);
  auto expected = emptyAnswer();
  expected.mapping = MappingKind::unknown;
  EXPECT_EQ(*decoded, expected);
}

TEST(RendezvousMessageLayout, ACanonicalMessageRoundTripsByteForByte) {
  for (const auto mapping : {MappingKind::unknown, MappingKind::stable, MappingKind::changes}) {
    RendezvousMessage message = emptyAnswer();
    message.kind = RendezvousKind::offer;
    message.mapping = mapping;
    message.flags = 0xA5;  // bits other than mobile data are carried as they are
    message.candidates = {
        {"0.0.0.0", 0}, {"255.255.255.255", 65535}, {"100.64.0.1", 4500}, {"192.168.1.2", 47800}};
    const auto bytes = message.encoded();
    const auto decoded = RendezvousMessage::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, message);
    EXPECT_EQ(decoded->encoded(), bytes);
  }
}

}  // namespace
}  // namespace orva
