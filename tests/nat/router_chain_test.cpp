#include <gmock/gmock.h>
#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

#include "nat/hop_probe.h"
#include "nat/router_chain.h"
#include "platform/net/icmp_socket.h"
#include "support/hex.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Bytes written as hex ("08 00 | ff ff"), as a datagram holds them.
std::string bytes(std::string_view hexText) {
  const auto parsed = test::fromHex(hexText);
  return {parsed.begin(), parsed.end()};
}

TEST(RouterChainCandidates, AreTheHopThenTheWanSidesRouterAddresses) {
  struct Case {
    const char* name;
    std::string wan;
    std::optional<std::string> hop;
    std::vector<std::string> exclude;
    std::vector<std::string> candidates;
  };
  const std::vector<Case> cases{
      {"10/8 with its hop, listed once",
       "10.0.5.2",
       "10.0.5.1",
       {},
       {"10.0.5.1", "10.0.5.254", "10.0.0.1"}},
      {"192.168/16 has no a.b.0.1",
       "192.168.1.10",
       std::nullopt,
       {},
       {"192.168.1.1", "192.168.1.254"}},
      {"172.16/12 has",
       "172.20.7.9",
       std::nullopt,
       {},
       {"172.20.7.1", "172.20.7.254", "172.20.0.1"}},
      {"provider-shared derives nothing", "100.64.3.7", std::nullopt, {}, {}},
      {"a public hop is no candidate",
       "10.0.5.2",
       "203.0.113.1",
       {},
       {"10.0.5.1", "10.0.5.254", "10.0.0.1"}},
      {"the hop equal to the WAN address", "10.0.5.1", "10.0.5.1", {}, {"10.0.5.254", "10.0.0.1"}},
      {"excluded hop and derived addresses",
       "10.0.5.2",
       "10.0.5.9",
       {"10.0.5.9", "10.0.0.1"},
       {"10.0.5.1", "10.0.5.254"}},
      {"fewer than four numbers: the hop only", "10.0.5", "10.0.5.1", {}, {"10.0.5.1"}},
      {"pieces that are no numbers are dropped",
       "10.x.0.5.2",
       std::nullopt,
       {},
       {"10.0.5.1", "10.0.5.254", "10.0.0.1"}},
      {"leading zeros are dropped",
       "010.000.005.002",
       std::nullopt,
       {},
       {"10.0.5.1", "10.0.5.254", "10.0.0.1"}},
      // A router naming an address of this very computer must not steer our requests there.
      {"loopback", "127.0.0.5", "127.0.0.1", {}, {}},
      {"link-local", "169.254.1.9", "169.254.1.1", {}, {}},
      {"a loopback hop beside a usable WAN address",
       "192.168.1.10",
       "127.0.0.1",
       {},
       {"192.168.1.1", "192.168.1.254"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(RouterChain::candidates(c.wan, c.hop, c.exclude), ElementsAreArray(c.candidates))
        << c.name;
  }
}

// The request as a router quotes it in its Time Exceeded, behind the IPv4 header of the request.
std::string quotedRequest(std::uint16_t sequence, std::uint8_t type = 8) {
  std::string quoted = bytes("450000200000400001010000c0a80102c6140001");
  auto echo = HopProbe::echoRequest(0x0b0b, sequence);
  echo[0] = static_cast<char>(type);
  return quoted + echo.substr(0, 8);
}

std::string timeExceeded(std::uint16_t sequence, std::uint8_t quotedType = 8) {
  return bytes(
             "0b000000"
             "00000000") +
         quotedRequest(sequence, quotedType);
}

std::string withIPv4Header(const std::string& icmp, std::uint8_t firstByte = 0x45) {
  auto header = bytes("45c0003c00000000400100000a3d01010a3d0102");
  header[0] = static_cast<char>(firstByte);
  return header + icmp;
}

TEST(HopProbe, EchoRequestIsTwelveBytesThatSumToAllOnes) {
  // ~(0x0800 + 0x1234 + 0xABCD + 0x6f72 + 0x7661) with the carries folded back in.
  EXPECT_EQ(HopProbe::echoRequest(0x1234, 0xABCD),
            bytes("08 00 | 54 2a | 12 34 | ab cd | 6f 72 76 61"));
  for (const auto& [identifier, sequence] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
           {1, 1}, {0xFFFF, 0xFFFF}, {0x1234, 0xABCD}, {0xF7FF, 0x0000}}) {
    // A correct checksum makes the whole message sum to 0xFFFF, whose complement is 0.
    EXPECT_EQ(HopProbe::checksum(HopProbe::echoRequest(identifier, sequence)), 0)
        << identifier << " " << sequence;
  }
}

TEST(HopProbe, ChecksumFollowsTheInternetRule) {
  EXPECT_EQ(HopProbe::checksum(""), 0xFFFF);
  // An odd last byte is the high byte of a final word: ~(0x0102 + 0x0300).
  EXPECT_EQ(HopProbe::checksum(bytes("010203")), 0xFBFD);
  // Carries fold back in: 0xFFFF + 0x0002 = 0x1_0001 → 0x0002, complemented.
  EXPECT_EQ(HopProbe::checksum(bytes("ffff0002")), 0xFFFD);
}

TEST(HopProbe, RecognisesOnlyTheTimeExceededOfItsOwnEcho) {
  struct Case {
    const char* name;
    std::string datagram;
    bool ours;
  };
  const std::vector<Case> cases{
      {"without the IPv4 header", timeExceeded(0x2222), true},
      {"with the IPv4 header", withIPv4Header(timeExceeded(0x2222)), true},
      {"with a header with options", withIPv4Header(bytes("00000000") + timeExceeded(0x2222), 0x46),
       true},
      {"another sequence", timeExceeded(0x2223), false},
      {"quoting an echo reply", timeExceeded(0x2222, 0), false},
      {"a header shorter than 20 bytes", withIPv4Header(timeExceeded(0x2222), 0x44), false},
      {"a header as long as the datagram", withIPv4Header("", 0x45), false},
      {"an echo reply", HopProbe::echoRequest(1, 0x2222).replace(0, 1, 1, '\0'), false},
      {"destination unreachable", "\x03" + timeExceeded(0x2222).substr(1), false},
      {"the quote cut short", timeExceeded(0x2222).substr(0, 8 + 20 + 7), false},
      {"nothing", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HopProbe::isTimeExceeded(c.datagram, 0x2222), c.ours) << c.name;
}

// One message of a ping socket's error queue as the kernel handed it over in the router-chain
// lab, tracing at time to live 2: the IP_RECVERR record (errno EHOSTUNREACH, origin ICMP, type 11,
// code 0) with router 10.61.2.1 as the offender behind it, and our echo as the payload, its
// identifier (56bb) set by the kernel.
const std::string kCapturedRecord =
    "71000000 02 0b 00 00 00000000 00000000 | 0200 0000 0a3d0201 0000000000000000";
const std::string kCapturedPayload = "0800 e9c7 56bb d1a8 6f727661";
constexpr std::uint16_t kCapturedSequence = 0xd1a8;

std::optional<net::IcmpSocket::ErrorReport> capturedReport(const std::string& record,
                                                           int level = IPPROTO_IP,
                                                           int type = IP_RECVERR) {
  const auto data = test::fromHex(record);
  return net::IcmpSocket::errorReport(level, type, data, bytes(kCapturedPayload));
}

TEST(HopProbeErrorQueue, ACapturedTimeExceededNamesTheRouter) {
  const auto report = capturedReport(kCapturedRecord);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->reporter, "10.61.2.1");
  EXPECT_TRUE(HopProbe::isTimeExceeded(*report, kCapturedSequence));
  EXPECT_FALSE(HopProbe::isTimeExceeded(*report, kCapturedSequence + 1));
}

TEST(HopProbeErrorQueue, OtherRecordsAreNoTimeExceeded) {
  auto unreachable = kCapturedRecord;
  unreachable.replace(unreachable.find(" 0b "), 4, " 03 ");  // destination unreachable
  const auto report = capturedReport(unreachable);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(HopProbe::isTimeExceeded(*report, kCapturedSequence));

  auto local = kCapturedRecord;
  local.replace(local.find(" 02 "), 4, " 01 ");  // a local error: no router involved
  EXPECT_FALSE(capturedReport(local).has_value());
  EXPECT_FALSE(capturedReport(kCapturedRecord.substr(0, kCapturedRecord.find(" 0000000000000000")))
                   .has_value())
      << "cut short";
  EXPECT_FALSE(capturedReport(kCapturedRecord, IPPROTO_IP, IP_TTL).has_value())
      << "another control message";
}

}  // namespace
}  // namespace orva
