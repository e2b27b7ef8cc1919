#include "protocol/pair_link.h"

#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/unicode_text.h"
#include "support/hex.h"

namespace orva {
namespace {

using Way = PairLink::Way;
using WayKind = PairLink::WayKind;
using test::hex;

Bytes counting(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string concatenated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

Way ipv4Way(std::uint8_t last, std::uint16_t port) {
  return {.kind = WayKind::sameNetwork, .address = {192, 168, 1, last}, .port = port};
}

PairLink sampleLink() {
  return {.flags = {PairLink::Flag::helper},
          .ticket = counting(32),
          .hostID = "abc",
          .expires = 0,
          .ways = {ipv4Way(5, 47800)},
          .name = "Mac"};
}

TEST(PairLinkBytes, MatchesTheSharedGoldenRecord) {
  EXPECT_EQ(sampleLink().bytes(),
            concat({hex("01 01"), counting(32), hex("03 61 62 63  00 00 00 00  01"),
                    hex("00 04 C0 A8 01 05 B8 BA"), hex("03 4D 61 63")}));
}

TEST(PairLinkBytes, PadsAShortTicketAndCutsALongOne) {
  auto link = sampleLink();
  link.ticket = counting(20);
  auto bytes = link.bytes();
  EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 34), concat({counting(20), Bytes(12, 0)}));
  EXPECT_EQ(bytes[34], 3);  // the host id follows right after 32 ticket bytes

  link.ticket = counting(40);
  bytes = link.bytes();
  EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 34), counting(32));
  EXPECT_EQ(bytes[34], 3);
}

TEST(PairLinkBytes, WritesOnlyTheTwoKnownFlagBitsAndExpiresLittleEndian) {
  auto link = sampleLink();
  link.flags = PairLink::Flags();
  link.flags.rawValue = 0xFF;
  link.expires = 0x01020304;
  const auto bytes = link.bytes();
  EXPECT_EQ(bytes[1], 0x03);
  EXPECT_EQ(Bytes(bytes.begin() + 38, bytes.begin() + 42), hex("04 03 02 01"));
}

// The way entries of a record whose host id is "abc": after version, flags, ticket, host id and
// expires come the way count and the entries.
Bytes wayBlockOf(const PairLink& link) {
  const auto bytes = link.bytes();
  const std::size_t start = 2 + 32 + 1 + 3 + 4;
  const std::size_t nameLength = bytes.size() - 1 - 3;  // the name "Mac" closes the record
  return Bytes(bytes.begin() + start, bytes.begin() + nameLength);
}

TEST(PairLinkBytes, SkipsWaysWithoutPortOrWithAnOddAddressAndWritesAtMostFour) {
  const Way noPort = ipv4Way(1, 0);
  const Way fiveBytes{.kind = WayKind::sameNetwork, .address = {1, 2, 3, 4, 5}, .port = 1};
  const Way v6{.kind = WayKind::routerPublic,
               .address = hex("20010db8000000000000000000000001"),
               .port = 0x1234};

  auto link = sampleLink();
  link.ways = {noPort, fiveBytes, ipv4Way(2, 2), v6, ipv4Way(3, 3), ipv4Way(4, 4)};
  EXPECT_EQ(wayBlockOf(link),
            concat({hex("04"), hex("00 04 C0 A8 01 02 02 00"),
                    hex("02 06 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01 34 12"),
                    hex("00 04 C0 A8 01 03 03 00"), hex("00 04 C0 A8 01 04 04 00")}));

  link.ways.pop_back();
  EXPECT_EQ(wayBlockOf(link)[0], 3);

  link.ways.clear();
  EXPECT_EQ(wayBlockOf(link), hex("00"));
}

TEST(PairLinkBytes, AFullRecordTakes281Bytes) {
  const Way v6{.kind = WayKind::routerPublic, .address = Bytes(16, 0x20), .port = 9};
  const PairLink link{.flags = {PairLink::Flag::helper, PairLink::Flag::pc},
                      .ticket = counting(32),
                      .hostID = std::string(64, 'h'),
                      .expires = 0xFFFFFFFF,
                      .ways = {v6, v6, v6, v6, v6},
                      .name = concatenated("\xE2\x82\xAC", 40)};  // the euro sign, three bytes each
  EXPECT_EQ(link.bytes().size(), 281u);
}

TEST(PairLinkBytes, WritesTheCleanedName) {
  auto link = sampleLink();
  link.name = "M\na\tc";
  EXPECT_EQ(link.bytes(), sampleLink().bytes());
}

TEST(PairLinkBytes, CutsAnOverlongHostIdToSixtyFourBytes) {
  auto link = sampleLink();
  link.hostID = std::string(70, 'x');
  const auto bytes = link.bytes();
  EXPECT_EQ(bytes[34], 64);
  EXPECT_EQ(bytes[35 + 64], 0);  // expires starts right after
  EXPECT_EQ(bytes.size(), sampleLink().bytes().size() - 3 + 64);
}

struct NameCase {
  const char* name;
  std::string text;
  std::string cleaned;
};

class PairLinkCleanName : public testing::TestWithParam<NameCase> {};

TEST_P(PairLinkCleanName, Is) {
  EXPECT_EQ(PairLink::cleanName(GetParam().text), GetParam().cleaned);
}

// U+1F600 takes four bytes; the family emoji is one character of 25 bytes (seven scalars).
constexpr std::string_view kFourByteCharacter = "\xF0\x9F\x98\x80";
constexpr std::string_view kFamilyOfFour =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F"
    "\x91\xA6";

// U+0080, U+0085 (next line) and U+009F.
const std::string kC1Controls = "\xC2\x80\xC2\x85\xC2\x9F";
// A zero-width joiner, a left-to-right mark and a no-break space between letters.
const std::string kFormatAndSpace =
    std::string("a") + "\xE2\x80\x8D" + "b" + "\xE2\x80\x8E" + "c" + "\xC2\xA0" + "d";

INSTANTIATE_TEST_SUITE_P(
    Table, PairLinkCleanName,
    testing::Values(
        NameCase{"Plain", "Ada's MacBook", "Ada's MacBook"}, NameCase{"Empty", "", ""},
        NameCase{"FortyLettersCutToThirtyTwo", concatenated("a", 40), concatenated("a", 32)},
        NameCase{"ThirtyTwoFourByteCharactersCutToNinetySixBytes",
                 concatenated(kFourByteCharacter, 32), concatenated(kFourByteCharacter, 24)},
        NameCase{"CharactersOfManyScalarsAreNeverSplit", concatenated(kFamilyOfFour, 32),
                 concatenated(kFamilyOfFour, 3)},
        NameCase{"LineFeedAndTabRemoved", "Mac\nBook\tPro", "MacBookPro"},
        NameCase{"EveryC0AndC1ControlRemoved", std::string("a\x01\x1F\x7F") + kC1Controls + "b",
                 "ab"},
        NameCase{"FormatCharactersAndNoBreakSpaceStay", kFormatAndSpace, kFormatAndSpace},
        NameCase{"ControlsDoNotCountTowardsTheLimit", concatenated("a\n", 40),
                 concatenated("a", 32)},
        NameCase{"IllFormedBytesBecomeReplacementCharacters", "Mac\xFF\xC3",
                 "Mac\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairLinkCleanName, NeverGivesMoreThanThirtyTwoCharactersOrNinetySixBytes) {
  for (const auto& text :
       {concatenated("\xC3\xA9", 50), concatenated(kFamilyOfFour, 10) + concatenated("x", 40),
        concatenated("x", 20) + concatenated(kFamilyOfFour, 10), concatenated("e\xCC\x81", 40)}) {
    const auto cleaned = PairLink::cleanName(text);
    EXPECT_LE(cleaned.size(), 96u);
    EXPECT_LE(UnicodeText::characters(cleaned).size(), 32u);
    EXPECT_TRUE(text.starts_with(cleaned));
  }
}

TEST(PairLinkHostID, AcceptsOneToSixtyFourAsciiLettersDigitsAndDashes) {
  for (const auto& good :
       {std::string("A-1"), std::string("abc"), std::string(64, 'Z'),
        std::string("0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ")
            .substr(0, 64)}) {
    EXPECT_TRUE(PairLink::isHostID(good)) << good;
  }
  for (const auto& bad :
       {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("caf\xC3\xA9"),
        std::string("a b"), std::string("a.b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(PairLink::isHostID(bad)) << bad;
  }
}

TEST(PairLinkTicketID, IsPinnedForAFixedTicketAndDiffersPerTicket) {
  // HKDF-SHA256 with the shared labels; the phone app derives the same.
  EXPECT_EQ(PairLink::ticketID(counting(32)), "c0fb50c0d044169d783ce4a551524f3c");
  EXPECT_EQ(PairLink::ticketID(Bytes(32, 0)), "80a5f74c6c1cb169d12e8916ba0f46bc");
  EXPECT_EQ(PairLink::ticketID(Bytes()), "2fcff650082860f7682b6d4621538737");
}

struct WayTextCase {
  const char* name;
  Way way;
  const char* text;
  const char* description;
};

class PairLinkWay : public testing::TestWithParam<WayTextCase> {};

TEST_P(PairLinkWay, TextAndDescription) {
  EXPECT_EQ(GetParam().way.text(), GetParam().text);
  EXPECT_EQ(GetParam().way.description(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairLinkWay,
    testing::Values(WayTextCase{"LocalIPv4", ipv4Way(5, 47800), "192.168.1.5", "local IPv4"},
                    WayTextCase{"RouterIPv6",
                                {.kind = WayKind::routerPublic,
                                 .address = hex("20010DB8000000000000000000000001"),
                                 .port = 1},
                                "2001:db8::1",
                                "router-public IPv6"},
                    WayTextCase{"OwnPublicOddLength",
                                {.kind = WayKind::ownPublic, .address = {1, 2, 3, 4, 5}, .port = 1},
                                "",
                                "own-public IPv4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairLinkDescription, CountsEveryWayByKindAndShowsTheFlags) {
  EXPECT_EQ(PairLink().description(),
            "v1 · ways own-public 0, router-public 0, local 0 · helper no · mac");

  auto link = sampleLink();
  link.flags = {PairLink::Flag::helper, PairLink::Flag::pc};
  const Way router{.kind = WayKind::routerPublic, .address = {203, 0, 113, 9}, .port = 0};
  const Way own{.kind = WayKind::ownPublic, .address = {}, .port = 1};
  link.ways = {router, router, own, ipv4Way(1, 1), ipv4Way(2, 0), ipv4Way(3, 3)};
  // Ways that bytes() would leave out are counted too.
  EXPECT_EQ(link.description(),
            "v1 · ways own-public 1, router-public 2, local 3 · helper yes · pc");
}

}  // namespace
}  // namespace orva
