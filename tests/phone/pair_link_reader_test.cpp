// The phone's reading of the pairing link against the host's own records: every record the host
// writes comes back field for field, from the record alone and from the whole link; each kind of
// damage is refused with its own failure.
#include "phone/pair_link_reader.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "protocol/pair_link.h"
#include "support/base64_url.h"
#include "support/hex.h"

namespace orva::phone {
namespace {

using Failure = PairLinkReader::Failure;
using Kind = Failure::Kind;
using Record = PairLinkReader::Record;
using HostWay = PairLink::Way;
using HostWayKind = PairLink::WayKind;

constexpr const char* kPage = "https://pair.orva.example";

Bytes counting(std::size_t count, std::uint8_t from = 0) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(from + i);
  return bytes;
}

std::string linkOf(ByteView record) { return std::string(kPage) + "/p#" + test::base64URL(record); }

// What the phone should read from a record the host writes without cutting or dropping anything.
Record expectedFrom(const PairLink& link) {
  Record record{.version = 1,
                .flags = link.flags.rawValue,
                .ticket = link.ticket,
                .hostID = link.hostID,
                .expires = link.expires,
                .ways = {},
                .name = link.name};
  for (const auto& way : link.ways) {
    record.ways.push_back({static_cast<PairLinkReader::WayKind>(way.kind), way.address, way.port});
  }
  return record;
}

struct RoundTrip {
  std::string name;
  PairLink link;
};

// Their record lengths leave 0, 1 and 2 bytes past the last whole group of three, so the link
// ends in each of base64url's three tails.
std::vector<RoundTrip> roundTrips() {
  const HostWay local{HostWayKind::sameNetwork, {192, 168, 1, 20}, 47800};
  const HostWay router{HostWayKind::routerPublic,
                       test::fromHex("2001 0db8 0000 0000 0000 0000 0000 0001"), 0xFFFF};
  const HostWay ownPublic{HostWayKind::ownPublic, {203, 0, 113, 9}, 1};
  const HostWay otherLocal{HostWayKind::sameNetwork, {10, 0, 0, 2}, 0x1234};
  const PairLink::Flags none;
  const PairLink::Flags helper{PairLink::Flag::helper};
  const PairLink::Flags both{PairLink::Flag::helper, PairLink::Flag::pc};
  return {
      {"NoWays", {none, counting(32), "abc", 0, {}, "Desk"}},
      {"FourWays",
       {none, counting(32, 0xE0), "host-7", 0, {router, local, ownPublic, otherLocal}, "Studio"}},
      {"HangulName",
       {none, counting(32, 0x80), "A1b2-C3", 0, {local}, "김민지의 데스크톱 🖥"}},
      {"HelperFlagLongHostIDAndExpiry",
       {helper, counting(32, 7), std::string(64, 'h'), 0x01020304, {router, local}, ""}},
      {"BothFlags",
       {both,
        Bytes(32, 0xFF),
        "x",
        0xFFFFFFFF,
        {local, local, local, local},
        std::string(32, 'n')}},
  };
}

TEST(PairLinkReader, ReadsBackEveryRecordTheHostWrites) {
  std::set<std::size_t> tails;
  for (const auto& [name, link] : roundTrips()) {
    SCOPED_TRACE(name);
    const Bytes bytes = link.bytes();
    tails.insert(bytes.size() % 3);

    const auto record = PairLinkReader::readRecord(bytes);
    ASSERT_TRUE(std::holds_alternative<Record>(record)) << std::get<Failure>(record).description;
    EXPECT_EQ(std::get<Record>(record), expectedFrom(link));
    EXPECT_EQ(std::get<Record>(record).helper(), link.flags.contains(PairLink::Flag::helper));
    EXPECT_EQ(std::get<Record>(record).pc(), link.flags.contains(PairLink::Flag::pc));

    const auto read = PairLinkReader::read(linkOf(bytes));
    ASSERT_TRUE(std::holds_alternative<PairLinkReader::Link>(read))
        << std::get<Failure>(read).description;
    EXPECT_EQ(std::get<PairLinkReader::Link>(read).page, kPage);
    EXPECT_EQ(std::get<PairLinkReader::Link>(read).record, expectedFrom(link));
  }
  EXPECT_EQ(tails, (std::set<std::size_t>{0, 1, 2})) << "every base64url tail is read";
}

TEST(PairLinkReader, TakesAnHttpPageAndAPageWithAPath) {
  const Bytes bytes = roundTrips().front().link.bytes();
  for (const std::string page : {"http://192.168.1.9:8080", "https://orva.example/pair/v1"}) {
    const auto read = PairLinkReader::read(page + "/p#" + test::base64URL(bytes));
    ASSERT_TRUE(std::holds_alternative<PairLinkReader::Link>(read)) << page;
    EXPECT_EQ(std::get<PairLinkReader::Link>(read).page, page);
  }
}

struct BrokenText {
  std::string name;
  std::string text;
  Kind kind;
};

// A valid record of 55 bytes: version, flags, 32 ticket bytes, host id "abc" (length at 34),
// expiry, one IPv4 way (count at 42, kind 43, family 44, address, port 49-50) and the name "Mac"
// (length at 51).
Bytes sampleRecord() {
  const HostWay local{HostWayKind::sameNetwork, {192, 168, 1, 5}, 47800};
  return PairLink{{}, counting(32), "abc", 0, {local}, "Mac"}.bytes();
}

TEST(PairLinkReader, RefusesTextsThatAreNoPairingLink) {
  const std::string fragment = test::base64URL(sampleRecord());  // 55 bytes: 74 symbols
  const std::vector<BrokenText> cases = {
      {"Empty", "", Kind::notAPairingLink},
      {"PlainText", "ORVA 페어링", Kind::notAPairingLink},
      {"AnotherPath", std::string(kPage) + "/q#" + fragment, Kind::notAPairingLink},
      {"NoPage", "/p#" + fragment, Kind::notAPairingLink},
      {"SchemeOnly", "https:///p#" + fragment, Kind::notAPairingLink},
      {"AnotherScheme", "orva://pair/p#" + fragment, Kind::notAPairingLink},
      {"QueryInThePage", std::string(kPage) + "?x=1/p#" + fragment, Kind::notAPairingLink},
      {"Padding", std::string(kPage) + "/p#" + fragment + "==", Kind::badBase64URL},
      {"StandardSymbol", std::string(kPage) + "/p#+" + fragment.substr(1), Kind::badBase64URL},
      {"WhiteSpace", std::string(kPage) + "/p#" + fragment + "\n", Kind::badBase64URL},
      {"OneSymbolPastAGroup", std::string(kPage) + "/p#" + fragment + "AAA", Kind::badBase64URL},
      {"BitsPastTheData", std::string(kPage) + "/p#AR", Kind::badBase64URL},
      {"NoRecord", std::string(kPage) + "/p#", Kind::truncated},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    const auto read = PairLinkReader::read(broken.text);
    ASSERT_TRUE(std::holds_alternative<Failure>(read));
    EXPECT_EQ(std::get<Failure>(read).kind, broken.kind) << std::get<Failure>(read).description;
    EXPECT_FALSE(std::get<Failure>(read).description.empty());
  }
}

struct BrokenRecord {
  std::string name;
  std::function<void(Bytes&)> damage;
  Kind kind;
};

Bytes withName(ByteView name) {
  Bytes bytes = sampleRecord();
  bytes.resize(51);
  bytes.push_back(static_cast<std::uint8_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}

Bytes withHostID(std::string_view hostID) {
  Bytes bytes = sampleRecord();
  Bytes rest(bytes.begin() + 38, bytes.end());
  bytes.resize(34);
  bytes.push_back(static_cast<std::uint8_t>(hostID.size()));
  bytes.insert(bytes.end(), hostID.begin(), hostID.end());
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

TEST(PairLinkReader, RefusesDamagedRecords) {
  // Each case differs from this valid record only where it was damaged.
  ASSERT_EQ(sampleRecord().size(), 55u);
  ASSERT_TRUE(std::holds_alternative<Record>(PairLinkReader::readRecord(sampleRecord())));
  const auto set = [](std::size_t at, std::uint8_t value) {
    return [=](Bytes& bytes) { bytes[at] = value; };
  };
  const auto cutTo = [](std::size_t size) { return [=](Bytes& bytes) { bytes.resize(size); }; };
  const auto replaceBy = [](Bytes other) { return [=](Bytes& bytes) { bytes = other; }; };
  const std::vector<BrokenRecord> cases = {
      {"Empty", cutTo(0), Kind::truncated},
      {"VersionZero", set(0, 0), Kind::unknownVersion},
      {"VersionTwo", set(0, 2), Kind::unknownVersion},
      {"VersionTwoCutShort", [](Bytes& bytes) { bytes = {2}; }, Kind::unknownVersion},
      {"UnknownFlag", set(1, 0x04), Kind::unknownFlags},
      {"CutInTheTicket", cutTo(20), Kind::truncated},
      {"CutInTheHostID", cutTo(36), Kind::truncated},
      {"CutInTheExpiry", cutTo(40), Kind::truncated},
      {"CutInTheWay", cutTo(47), Kind::truncated},
      {"CutBeforeTheName", cutTo(51), Kind::truncated},
      {"CutInTheName", cutTo(54), Kind::truncated},
      {"AByteAfterTheName", [](Bytes& bytes) { bytes.push_back(0); }, Kind::trailingBytes},
      {"EmptyHostID", replaceBy(withHostID("")), Kind::badHostID},
      {"HostIDOf65Bytes", replaceBy(withHostID(std::string(65, 'h'))), Kind::badHostID},
      {"HostIDWithADot", replaceBy(withHostID("a.c")), Kind::badHostID},
      {"FiveWays", set(42, 5), Kind::badWay},
      {"UnknownWayKind", set(43, 3), Kind::badWay},
      {"UnknownFamily", set(44, 5), Kind::badWay},
      {"IPv6FamilyOnFourBytes", set(44, 6), Kind::truncated},
      {"PortZero", [](Bytes& bytes) { bytes[49] = bytes[50] = 0; }, Kind::badWay},
      {"NameOf97Bytes", replaceBy(withName(Bytes(97, 'n'))), Kind::badName},
      {"NameNotUTF8", replaceBy(withName(test::fromHex("C3 28"))), Kind::badName},
      {"NameOverlong", replaceBy(withName(test::fromHex("C0 80"))), Kind::badName},
      {"NameSurrogate", replaceBy(withName(test::fromHex("ED A0 80"))), Kind::badName},
      {"NameCutCharacter", replaceBy(withName(test::fromHex("EA B9"))), Kind::badName},
      {"NameWithLineFeed", replaceBy(withName(test::fromHex("4D 0A 63"))), Kind::badName},
      {"NameWithC1Control", replaceBy(withName(test::fromHex("4D C2 85"))), Kind::badName},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    Bytes bytes = sampleRecord();
    broken.damage(bytes);
    const auto record = PairLinkReader::readRecord(bytes);
    ASSERT_TRUE(std::holds_alternative<Failure>(record));
    EXPECT_EQ(std::get<Failure>(record).kind, broken.kind) << std::get<Failure>(record).description;

    const auto read = PairLinkReader::read(linkOf(bytes));
    ASSERT_TRUE(std::holds_alternative<Failure>(read));
    EXPECT_EQ(std::get<Failure>(read).kind, broken.kind) << "through the whole link";
  }
}

}  // namespace
}  // namespace orva::phone
