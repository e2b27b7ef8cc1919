#include "nat/udp_probe.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <mutex>

#include "fake_datagram_port.h"
#include "platform/dispatch/serial_queue.h"
#include "stun_messages.h"
#include "support/hex.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::StartsWith;

constexpr const char* kHost = "stun.test";
const net::Endpoint kServer{"192.0.2.53", 3478};
const net::Endpoint kAlternate{"192.0.2.53", 53};
const STUN::Mapped kSeen{"203.0.113.7", 50000};

// What a probe reported, and when on the virtual clock.
template <class Result>
class Reports {
 public:
  void add(Result result, Uptime at) {
    std::lock_guard guard(lock_);
    reports_.push_back({std::move(result), at});
  }
  std::size_t count() const {
    std::lock_guard guard(lock_);
    return reports_.size();
  }
  Result only() const {
    std::lock_guard guard(lock_);
    EXPECT_EQ(reports_.size(), 1u);
    return reports_.at(0).first;
  }
  Uptime at() const {
    std::lock_guard guard(lock_);
    return reports_.at(0).second;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<Result, Uptime>> reports_;
};

// A probe in virtual time from a port in memory, asking a resolver in memory.
class UDPProbeTest : public testing::Test {
 protected:
  void SetUp() override { resolver->add(kHost, kServer.host); }

  void ask(std::uint16_t serverPort = StunService::kPort, std::optional<Duration> readyWait = {},
           PunchNetwork network = PunchNetwork::direct, UDPProbe::Trace trace = {}) {
    queue->async([=, this] {
      UDPProbe::ask(serverPort, port, network, service, 2s, readyWait, trace,
                    [this](StunExchange::Result result) { asked.add(result, clock->uptime()); });
    });
    clock->settle();
  }

  void discover(std::function<void(UDPProbe::DiscoverCompletion)> call) {
    queue->async([=, this] {
      call([this](std::variant<UDPProbe::Discovery, ProbeFailure> result) {
        discovered.add(result, clock->uptime());
      });
    });
    clock->settle();
  }

  void deliver(const net::Endpoint& from, const Bytes& datagram) {
    queue->sync([&] { port->deliver(from, datagram); });
  }

  void advance(Duration by) {
    clock->advance(by);
    clock->settle();
  }

  Duration elapsed(Uptime at) const { return at - start; }

  std::vector<Duration> sendTimes(std::uint16_t serverPort) const {
    std::vector<Duration> times;
    for (const auto& sent : port->sentTo(serverPort)) times.push_back(elapsed(sent.at));
    return times;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("test.probe", SerialQueue::QoS::utility, clock);
  std::shared_ptr<test::FakeDatagramPort> port =
      std::make_shared<test::FakeDatagramPort>(queue, net::Endpoint{"0.0.0.0", 50000});
  std::shared_ptr<test::FakeHostResolver> resolver = std::make_shared<test::FakeHostResolver>();
  StunService service{kHost, resolver};
  const Uptime start = clock->uptime();
  Reports<StunExchange::Result> asked;
  Reports<std::variant<UDPProbe::Discovery, ProbeFailure>> discovered;
};

TEST_F(UDPProbeTest, AnAnswerEndsTheProbeWithTheMappedEndpoint) {
  ask();
  const auto sent = port->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kServer);
  ASSERT_EQ(sent[0].datagram.size(), 20u);
  EXPECT_EQ(Bytes(sent[0].datagram.begin(), sent[0].datagram.begin() + 8),
            test::hex("00 01 00 00 21 12 A4 42"));

  advance(100ms);
  deliver(kServer, test::answerTo(sent[0].datagram, kSeen.address, kSeen.port));
  EXPECT_EQ(asked.only(), StunExchange::Result(kSeen));
  EXPECT_EQ(elapsed(asked.at()), 100ms);
  EXPECT_FALSE(port->hasReceiver());

  // Nothing more happens after the answer: no repeat, no second report.
  advance(5s);
  EXPECT_EQ(port->sent().size(), 1u);
  EXPECT_EQ(asked.count(), 1u);
}

TEST_F(UDPProbeTest, SilenceGivesTwoRequestsHalfASecondApartThenNoAnswerAtTheDeadline) {
  ask();
  advance(1999ms);
  EXPECT_EQ(asked.count(), 0u);
  EXPECT_THAT(sendTimes(StunService::kPort), ElementsAre(0ms, 500ms));
  const auto sent = port->sent();
  EXPECT_EQ(sent[0].datagram, sent[1].datagram);

  advance(1ms);
  EXPECT_EQ(asked.only(), StunExchange::Result(ProbeFailure::noAnswer));
  EXPECT_EQ(elapsed(asked.at()), 2s);
  EXPECT_FALSE(port->hasReceiver());
  advance(5s);
  EXPECT_EQ(port->sent().size(), 2u);
  EXPECT_EQ(asked.count(), 1u);
}

TEST_F(UDPProbeTest, DatagramsThatDoNotAnswerTheRequestAreIgnored) {
  ask();
  const auto request = port->sent().at(0).datagram;
  const auto id = test::transactionIDOf(request);
  auto otherID = id;
  otherID[0] ^= 0xFF;
  deliver(kServer, test::stunMessage(otherID, {test::xorMappedAddress(otherID, "192.0.2.1", 1)}));
  deliver(kServer, test::stunMessage(id, {test::xorMappedAddress(id, "192.0.2.1", 1)}, 0x0111));
  deliver(kServer, test::hex("C3 00 00 00 01 08 11 22 33 44 55 66 77 88 00 00 00 00 00 00 00"));
  EXPECT_EQ(asked.count(), 0u);

  deliver(kServer, test::answerTo(request, kSeen.address, kSeen.port));
  EXPECT_EQ(asked.only(), StunExchange::Result(kSeen));
}

TEST_F(UDPProbeTest, AHostWithoutAnAddressIsUnsatisfiedAtOnce) {
  service.host = "nowhere.test";
  ask();
  EXPECT_EQ(asked.only(), StunExchange::Result(ProbeFailure::unsatisfied));
  EXPECT_EQ(elapsed(asked.at()), 0ms);
  EXPECT_TRUE(port->sent().empty());
}

TEST_F(UDPProbeTest, WithoutALocalEndpointTheProbeSaysWrongPortAndSendsNothing) {
  port = std::make_shared<test::FakeDatagramPort>(queue, std::nullopt);
  ask();
  EXPECT_EQ(asked.only(), StunExchange::Result(ProbeFailure::wrongPort));
  EXPECT_TRUE(port->sent().empty());
  EXPECT_FALSE(port->hasReceiver());
}

struct ReadyWaitCase {
  const char* name;
  PunchNetwork network;
  std::optional<Duration> given;
  Duration expected;
};

class UDPProbeReadyWait : public UDPProbeTest, public testing::WithParamInterface<ReadyWaitCase> {};

// A name that is still being looked up when the wait is over: the way out never became ready.
TEST_P(UDPProbeReadyWait, AProbeThatIsNotReadyInTimeIsUnsatisfied) {
  resolver->hang(kHost);
  ask(StunService::kPort, GetParam().given, GetParam().network);
  advance(GetParam().expected - 1ms);
  EXPECT_EQ(asked.count(), 0u);
  advance(1ms);
  EXPECT_EQ(asked.only(), StunExchange::Result(ProbeFailure::unsatisfied));
  EXPECT_TRUE(port->sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UDPProbeReadyWait,
    testing::Values(ReadyWaitCase{"Direct", PunchNetwork::direct, std::nullopt, 2s},
                    ReadyWaitCase{"Outside", PunchNetwork::outside, std::nullopt, 4s},
                    ReadyWaitCase{"Cellular", PunchNetwork::cellular, std::nullopt, 8s},
                    ReadyWaitCase{"Given", PunchNetwork::direct, 1s, 1s}),
    [](const auto& info) { return std::string(info.param.name); });

struct SendFailureCase {
  const char* name;
  int code;
  int succeedFirst;  // 0: the first request fails; 1: only its repeat does
  ProbeFailure failure;
  Duration endsAfter;
};

class UDPProbeSendFailure : public UDPProbeTest,
                            public testing::WithParamInterface<SendFailureCase> {};

TEST_P(UDPProbeSendFailure, SaysWhyTheRequestCouldNotLeave) {
  port->failSendsToPort(
      StunService::kPort,
      {.error = GetParam().code, .hangs = false, .succeedFirst = GetParam().succeedFirst});
  ask();
  advance(5s);
  EXPECT_EQ(asked.only(), StunExchange::Result(GetParam().failure));
  EXPECT_EQ(elapsed(asked.at()), GetParam().endsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UDPProbeSendFailure,
    testing::Values(SendFailureCase{"InterfaceDown", ENETDOWN, 0, ProbeFailure::noInterface, 0ms},
                    SendFailureCase{"NoDevice", ENODEV, 0, ProbeFailure::noInterface, 0ms},
                    SendFailureCase{"NoRoute", ENETUNREACH, 0, ProbeFailure::unsatisfied, 0ms},
                    SendFailureCase{"Firewall", EPERM, 0, ProbeFailure::unsatisfied, 0ms},
                    // The first request left and may still be answered: the deadline decides, and
                    // says what became of the way out.
                    SendFailureCase{"RepeatAfterTheInterfaceWentDown", ENETDOWN, 1,
                                    ProbeFailure::noInterface, 2s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UDPProbeTest, TraceLinesTellTheProbesCourse) {
  std::mutex lock;
  std::vector<std::string> lines;
  ask(StunService::kPort, std::nullopt, PunchNetwork::direct, [&](const std::string& line) {
    std::lock_guard guard(lock);
    lines.push_back(line);
  });
  advance(120ms);
  deliver(kServer, test::answerTo(port->sent().at(0).datagram, "2001:db8::7", 50000));

  std::lock_guard guard(lock);
  EXPECT_THAT(
      lines,
      ElementsAre("STUN IPv4 :3478 +0 ms start on direct from local port 50000, waits 2 "
                  "s for the network",
                  StartsWith("STUN IPv4 :3478 +0 ms path unsatisfied (notResolved) \u00B7 ["),
                  "STUN IPv4 :3478 +0 ms preparing",
                  StartsWith("STUN IPv4 :3478 +0 ms path satisfied \u00B7 ["),
                  "STUN IPv4 :3478 +0 ms ready",
                  "STUN IPv4 :3478 +120 ms answered (seen outside as IPv6)"));
}

TEST_F(UDPProbeTest, TheTraceOfAProbeThatGivesUpEndsWithTheFailureAndThePath) {
  std::mutex lock;
  std::vector<std::string> lines;
  ask(StunService::kAlternatePort, 1s, PunchNetwork::outside, [&](const std::string& line) {
    std::lock_guard guard(lock);
    lines.push_back(line);
  });
  advance(2s);

  std::lock_guard guard(lock);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "STUN IPv4 :53 +0 ms start on outside from local port 50000, waits 1 s for the "
            "network");
  EXPECT_THAT(lines.back(), StartsWith("STUN IPv4 :53 +2000 ms gave up: network there, no STUN "
                                       "answer \u00B7 path satisfied \u00B7 ["));
}

enum class Call { discover, quick, quickWithoutAlternate };

struct DiscoveryCase {
  const char* name;
  Call call;
  std::optional<STUN::Mapped> first;   // what port 3478 answers; none: silence
  std::optional<STUN::Mapped> second;  // what port 53 answers
  bool secondLookupHangs;
  std::variant<UDPProbe::Discovery, ProbeFailure> expected;
  Duration endsAfter;
  std::size_t requestsTo53;
};

class UDPProbeDiscovery : public UDPProbeTest, public testing::WithParamInterface<DiscoveryCase> {};

TEST_P(UDPProbeDiscovery, JudgesTheMappingFromTwoAnswers) {
  const auto& c = GetParam();
  if (c.first) port->answerStunOn(StunService::kPort, {c.first->address, c.first->port});
  if (c.second)
    port->answerStunOn(StunService::kAlternatePort, {c.second->address, c.second->port});
  if (c.secondLookupHangs) resolver->hang(kHost, 1);
  discover([&](UDPProbe::DiscoverCompletion done) {
    switch (c.call) {
      case Call::discover:
        UDPProbe::discover(port, PunchNetwork::direct, service, {}, std::move(done));
        break;
      case Call::quick:
        UDPProbe::quickDiscover(port, PunchNetwork::direct, service, 150ms, true, {},
                                std::move(done));
        break;
      case Call::quickWithoutAlternate:
        UDPProbe::quickDiscover(port, PunchNetwork::direct, service, 150ms, false, {},
                                std::move(done));
        break;
    }
  });
  if (c.endsAfter > 0ms) {
    advance(c.endsAfter - 1ms);
    EXPECT_EQ(discovered.count(), 0u);
    advance(1ms);
  }
  EXPECT_EQ(discovered.only(), c.expected);
  EXPECT_EQ(elapsed(discovered.at()), c.endsAfter);
  advance(10s);
  EXPECT_EQ(discovered.count(), 1u);
  EXPECT_EQ(port->sentTo(StunService::kAlternatePort).size(), c.requestsTo53);
  EXPECT_FALSE(port->hasReceiver());
}

const STUN::Mapped kOtherPort{"203.0.113.7", 50001};
const STUN::Mapped kOtherAddress{"203.0.113.8", 50000};
using D = UDPProbe::Discovery;

// Answers come at once, so a run that gets both ends as soon as it starts.
INSTANTIATE_TEST_SUITE_P(
    Table, UDPProbeDiscovery,
    testing::Values(DiscoveryCase{"SameEndpointTwiceIsStable", Call::discover, kSeen, kSeen, false,
                                  D{kSeen, MappingKind::stable}, 0ms, 1},
                    DiscoveryCase{"AnotherPortIsChanges", Call::discover, kSeen, kOtherPort, false,
                                  D{kSeen, MappingKind::changes}, 0ms, 1},
                    DiscoveryCase{"AnotherAddressIsChanges", Call::discover, kSeen, kOtherAddress,
                                  false, D{kSeen, MappingKind::changes}, 0ms, 1},
                    DiscoveryCase{"SilentSecondPortIsUnknownWithTheFirstAnswer", Call::discover,
                                  kSeen, std::nullopt, false, D{kSeen, MappingKind::unknown}, 2s,
                                  2},
                    DiscoveryCase{"SecondNotReadyWaitsTheDefault", Call::discover, kSeen, kSeen,
                                  true, D{kSeen, MappingKind::unknown}, 2s, 0},
                    DiscoveryCase{"SilentFirstPortIsNoAnswer", Call::discover, std::nullopt, kSeen,
                                  false, ProbeFailure::noAnswer, 2s, 0},
                    DiscoveryCase{"QuickStable", Call::quick, kSeen, kSeen, false,
                                  D{kSeen, MappingKind::stable}, 0ms, 1},
                    DiscoveryCase{"QuickWaitsOnlyTheGraceForTheSecondAnswer", Call::quick, kSeen,
                                  std::nullopt, false, D{kSeen, MappingKind::unknown}, 150ms, 1},
                    DiscoveryCase{"QuickWaitsOneSecondForTheSecondWayOut", Call::quick, kSeen,
                                  kSeen, true, D{kSeen, MappingKind::unknown}, 1s, 0},
                    DiscoveryCase{"QuickWithoutTheAlternatePortAsksOnce",
                                  Call::quickWithoutAlternate, kSeen, kOtherPort, false,
                                  D{kSeen, MappingKind::unknown}, 0ms, 0},
                    DiscoveryCase{"QuickSilentFirstPortIsNoAnswer", Call::quick, std::nullopt,
                                  kSeen, false, ProbeFailure::noAnswer, 2s, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UDPProbeTest, SkippingTheAlternatePortIsTraced) {
  port->answerStunOn(StunService::kPort, {kSeen.address, kSeen.port});
  std::mutex lock;
  std::vector<std::string> lines;
  discover([&](UDPProbe::DiscoverCompletion done) {
    UDPProbe::quickDiscover(
        port, PunchNetwork::direct, service, 150ms, false,
        [&](const std::string& line) {
          std::lock_guard guard(lock);
          lines.push_back(line);
        },
        std::move(done));
  });
  std::lock_guard guard(lock);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "STUN :53 skipped on mobile data");
}

class UDPPunchTest : public UDPProbeTest {
 protected:
  void punch(const std::vector<RemoteEndpoint>& to) {
    queue->async([=, this] {
      UDPProbe::punch(port, to, PunchNetwork::direct,
                      [this] { punched.add(true, clock->uptime()); });
    });
    clock->settle();
  }

  std::vector<Bytes> datagramsTo(const std::string& host) const {
    std::vector<Bytes> datagrams;
    for (const auto& sent : port->sent()) {
      if (sent.to.host == host) datagrams.push_back(sent.datagram);
    }
    return datagrams;
  }

  Reports<bool> punched;
};

TEST_F(UDPPunchTest, SendsThreePunchesToEachEndpointAndSkipsPortZero) {
  punch({{"198.51.100.1", 40001}, {"198.51.100.2", 0}, {"198.51.100.3", 40003}});
  const Bytes punchBytes = test::hex("6F 72 76 61 2D 70 75 6E 63 68");  // "orva-punch"
  EXPECT_THAT(datagramsTo("198.51.100.1"), ElementsAre(punchBytes, punchBytes, punchBytes));
  EXPECT_THAT(datagramsTo("198.51.100.3"), ElementsAre(punchBytes, punchBytes, punchBytes));
  EXPECT_TRUE(datagramsTo("198.51.100.2").empty());
  EXPECT_EQ(port->sentTo(40003).size(), 3u);
  EXPECT_EQ(punched.count(), 1u);
  EXPECT_EQ(elapsed(punched.at()), 0ms);
}

class UDPPunchNothingToDo : public UDPPunchTest,
                            public testing::WithParamInterface<std::vector<RemoteEndpoint>> {};

TEST_P(UDPPunchNothingToDo, CompletesAtOnceOnTheQueueNotInsideTheCall) {
  bool calledInside = false;
  bool called = false;
  queue->sync([&] {
    UDPProbe::punch(port, GetParam(), PunchNetwork::direct, [&] { called = true; });
    calledInside = called;
  });
  clock->settle();
  EXPECT_FALSE(calledInside);
  EXPECT_TRUE(called);
  EXPECT_TRUE(port->sent().empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, UDPPunchNothingToDo,
                         testing::Values(std::vector<RemoteEndpoint>{},
                                         std::vector<RemoteEndpoint>{{"198.51.100.1", 0},
                                                                     {"198.51.100.2", 0}}));

TEST_F(UDPPunchTest, AnEndpointWhoseSendsNeverEndIsGivenUpAfterOneSecond) {
  port->failSendsToHost("198.51.100.1", {.error = std::nullopt, .hangs = true, .succeedFirst = 0});
  punch({{"198.51.100.1", 40001}, {"198.51.100.3", 40003}});
  advance(999ms);
  EXPECT_EQ(punched.count(), 0u);
  advance(1ms);
  EXPECT_EQ(punched.count(), 1u);
  EXPECT_EQ(datagramsTo("198.51.100.3").size(), 3u);
  advance(5s);
  EXPECT_EQ(punched.count(), 1u);
}

TEST_F(UDPPunchTest, FailingSendsStillComplete) {
  port->failSendsToHost("198.51.100.1", {.error = EHOSTUNREACH, .hangs = false, .succeedFirst = 0});
  punch({{"198.51.100.1", 40001}});
  EXPECT_EQ(punched.count(), 1u);
  EXPECT_EQ(elapsed(punched.at()), 0ms);
  EXPECT_EQ(datagramsTo("198.51.100.1").size(), 3u);
}

}  // namespace
}  // namespace orva
