#include "nat/probe_path.h"

#include <gmock/gmock.h>

#include <cerrno>

namespace orva {
namespace {

using Problem = ProbePath::Problem;

struct SendErrorCase {
  const char* name;
  int code;
  Problem problem;
  ProbeFailure failure;
};

class ProbePathSendError : public testing::TestWithParam<SendErrorCase> {};

TEST_P(ProbePathSendError, NamesTheProblemAndTheFailure) {
  const auto problem = ProbePath::problemOfSendError(GetParam().code);
  EXPECT_EQ(problem, GetParam().problem);
  EXPECT_EQ(probeFailureFrom(ProbePath{problem}), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbePathSendError,
    testing::Values(
        SendErrorCase{"NetworkDown", ENETDOWN, Problem::notAvailable, ProbeFailure::noInterface},
        SendErrorCase{"NoDevice", ENODEV, Problem::notAvailable, ProbeFailure::noInterface},
        SendErrorCase{"NoRoute", ENETUNREACH, Problem::noRoute, ProbeFailure::unsatisfied},
        SendErrorCase{"HostUnreachable", EHOSTUNREACH, Problem::noRoute, ProbeFailure::unsatisfied},
        SendErrorCase{"AddressGone", EADDRNOTAVAIL, Problem::noRoute, ProbeFailure::unsatisfied},
        SendErrorCase{"Firewall", EPERM, Problem::refused, ProbeFailure::unsatisfied}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbePathFailure, ASilentUsablePathIsNoAnswerAndAnUnresolvedOneUnsatisfied) {
  EXPECT_EQ(probeFailureFrom(ProbePath{Problem::none}), ProbeFailure::noAnswer);
  EXPECT_EQ(probeFailureFrom(ProbePath{Problem::notResolved}), ProbeFailure::unsatisfied);
  EXPECT_EQ(probeFailureFrom(ProbePath{}), ProbeFailure::unsatisfied);
}

using net::InterfaceAddresses::Entry;
using net::InterfaceAddresses::Family;

Entry ipv4(std::string name, std::uint8_t last, bool up = true, bool loopback = false) {
  return {std::move(name), up, loopback, Family::ipv4, {192, 0, 2, last}, std::nullopt};
}

Entry ipv6(std::string name) {
  std::vector<std::uint8_t> address(16, 0);
  address[0] = 0x20;
  return {std::move(name), true, false, Family::ipv6, address, std::nullopt};
}

struct SummaryCase {
  const char* name;
  Problem problem;
  NetworkInfo::Snapshot snapshot;
  std::string expected;
};

class ProbePathSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(ProbePathSummary, OneLineOfStatusInterfacesAndOffers) {
  NetworkInfo::Shapes shapes;
  shapes["eth0"].ethernetCard = true;
  shapes["wlan0"].ethernetCard = true;
  shapes["wlan0"].wireless = true;
  shapes["wg0"].tunnel = true;
  EXPECT_EQ(diagnosticSummary(ProbePath{GetParam().problem}, GetParam().snapshot, shapes),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbePathSummary,
    testing::Values(
        SummaryCase{"Satisfied",
                    Problem::none,
                    {ipv4("lo", 1, true, true), ipv4("eth0", 2), ipv4("eth0", 3), ipv4("wlan0", 4),
                     ipv4("wg0", 5)},
                    "satisfied \u00B7 [eth0(wiredEthernet) wlan0(wifi) wg0(other)] \u00B7 v4 dns"},
        SummaryCase{"DownAndIPv6OnlyInterfacesAreLeftOut",
                    Problem::noRoute,
                    {ipv4("eth0", 2, false), ipv6("eth1"), ipv4("veth7", 9)},
                    "unsatisfied (noRoute) \u00B7 [veth7(other)] \u00B7 v4 dns"},
        SummaryCase{"NothingAtAll",
                    Problem::notResolved,
                    {ipv4("lo", 1, true, true)},
                    "unsatisfied (notResolved) \u00B7 [] \u00B7 no IP"},
        SummaryCase{"ResolvedWithoutAnInterface",
                    Problem::notAvailable,
                    {},
                    "unsatisfied (notAvailable) \u00B7 [] \u00B7 dns"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
