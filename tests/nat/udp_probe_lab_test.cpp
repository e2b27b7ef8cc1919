#include <gmock/gmock.h>
#include <unistd.h>

#include <future>

#include "nat/udp_probe.h"
#include "stun_lab.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Result = std::variant<UDPProbe::Discovery, ProbeFailure>;

const STUN::Mapped kOutside{"198.51.100.77", 40000};

// Probes from a real UDP socket in the lab's "mac" namespace, on the system's clock.
class UDPProbeLab : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    lab_.emplace("orva-stun-" + std::to_string(getpid()));
    ASSERT_TRUE(lab_->made());
    socket_ = lab_->macSocket(queue_);
    ASSERT_NE(socket_, nullptr);
    service_ = {test::StunLab::kServerAddress, lab_->macResolver()};
    ASSERT_NE(service_.resolver, nullptr);
  }

  // Runs a discovery on the socket's queue and waits for its one report.
  Result discover(bool quick, bool asksAlternatePort = true) {
    auto done = std::make_shared<std::promise<Result>>();
    auto report = done->get_future();
    started_ = Clock::now();
    queue_->async([this, quick, asksAlternatePort, done] {
      auto completion = [done](Result result) { done->set_value(std::move(result)); };
      if (quick) {
        UDPProbe::quickDiscover(socket_, PunchNetwork::direct, service_, 150ms, asksAlternatePort,
                                {}, completion);
      } else {
        UDPProbe::discover(socket_, PunchNetwork::direct, service_, {}, completion);
      }
    });
    EXPECT_EQ(report.wait_for(10s), std::future_status::ready);
    ended_ = Clock::now();
    return report.get();
  }

  // Punches and waits; how long the punch took.
  Clock::duration punch(const std::vector<RemoteEndpoint>& to) {
    std::promise<void> done;
    const auto start = Clock::now();
    queue_->async(
        [&] { UDPProbe::punch(socket_, to, PunchNetwork::direct, [&] { done.set_value(); }); });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    return Clock::now() - start;
  }

  Clock::duration took() const { return ended_ - started_; }
  std::uint16_t localPort() const { return socket_->localEndpoint()->port; }

  SerialQueueRef queue_ = SerialQueue::make("test.lab", SerialQueue::QoS::utility);
  std::optional<test::StunLab> lab_;
  std::shared_ptr<net::UdpDatagramSocket> socket_;
  StunService service_;
  Clock::time_point started_;
  Clock::time_point ended_;
};

// A scripted server on both STUN ports and two ports that count punches.
class UDPProbeScriptedLab : public UDPProbeLab {
 protected:
  void SetUp() override {
    UDPProbeLab::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_.emplace(lab_->net(), test::StunLab::kServerAddress,
                    std::vector<std::uint16_t>{3478, 53, 40001, 40002});
    ASSERT_TRUE(server_->listening());
  }

  std::size_t punchesAt(std::uint16_t port) {
    const auto deadline = Clock::now() + 2s;
    std::size_t count = 0;
    do {
      count = 0;
      for (const auto& heard : server_->heard(port)) {
        EXPECT_EQ(textOf(heard.datagram), "orva-punch");
        EXPECT_EQ(heard.from, test::StunLab::kMacAddress);
        ++count;
      }
      if (count >= 3) break;
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return count;
  }

  std::optional<test::ScriptedStunServer> server_;
};

TEST_F(UDPProbeScriptedLab, TheSameEndpointTwiceIsStable) {
  server_->answerWith(3478, kOutside);
  server_->answerWith(53, kOutside);
  EXPECT_EQ(discover(false), Result(UDPProbe::Discovery{kOutside, MappingKind::stable}));
  EXPECT_EQ(server_->heard(3478).size(), 1u);
  EXPECT_EQ(server_->heard(53).size(), 1u);
}

TEST_F(UDPProbeScriptedLab, AnotherPortOnTheSecondAnswerIsChanges) {
  server_->answerWith(3478, kOutside);
  server_->answerWith(53, {kOutside.address, 40001});
  EXPECT_EQ(discover(false), Result(UDPProbe::Discovery{kOutside, MappingKind::changes}));
}

TEST_F(UDPProbeScriptedLab, ASilentSecondPortLeavesTheMappingUnknown) {
  server_->answerWith(3478, kOutside);
  EXPECT_EQ(discover(false), Result(UDPProbe::Discovery{kOutside, MappingKind::unknown}));
  EXPECT_GE(took(), 2s);
  EXPECT_EQ(server_->heard(53).size(), 2u);
}

TEST_F(UDPProbeScriptedLab, ASilentFirstPortIsNoAnswerAfterTwoRequestsHalfASecondApart) {
  server_->answerWith(53, kOutside);
  EXPECT_EQ(discover(false), Result(ProbeFailure::noAnswer));
  EXPECT_GE(took(), 2s);
  EXPECT_LT(took(), 3s);
  const auto requests = server_->heard(3478);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].datagram, requests[1].datagram);
  const auto gap = requests[1].at - requests[0].at;
  EXPECT_GE(gap, 450ms);
  EXPECT_LE(gap, 800ms);
  EXPECT_TRUE(server_->heard(53).empty());
}

TEST_F(UDPProbeScriptedLab, QuickDiscoveryWithoutTheAlternatePortMakesOneExchange) {
  server_->answerWith(3478, kOutside);
  server_->answerWith(53, kOutside);
  EXPECT_EQ(discover(true, false), Result(UDPProbe::Discovery{kOutside, MappingKind::unknown}));
  std::this_thread::sleep_for(600ms);  // a repeat would have come by now
  EXPECT_EQ(server_->heard(3478).size(), 1u);
  EXPECT_TRUE(server_->heard(53).empty());
}

TEST_F(UDPProbeScriptedLab, QuickDiscoveryWaitsOnlyTheGraceForTheSecondAnswer) {
  server_->answerWith(3478, kOutside);
  EXPECT_EQ(discover(true), Result(UDPProbe::Discovery{kOutside, MappingKind::unknown}));
  EXPECT_GE(took(), 150ms);
  EXPECT_LT(took(), 1s);
  EXPECT_EQ(server_->heard(53).size(), 1u);
}

TEST_F(UDPProbeScriptedLab, AnUnresolvableStunHostIsUnsatisfied) {
  server_->answerWith(3478, kOutside);
  service_.host = "stun.orva.invalid";
  EXPECT_EQ(discover(false), Result(ProbeFailure::unsatisfied));
  EXPECT_TRUE(server_->heard(3478).empty());
}

TEST_F(UDPProbeScriptedLab, PunchesThreeDatagramsToEachEndpointAndSkipsPortZero) {
  const std::string server = test::StunLab::kServerAddress;
  EXPECT_LT(punch({{server, 40001}, {server, 0}, {server, 40002}}), 1s);
  EXPECT_EQ(punchesAt(40001), 3u);
  EXPECT_EQ(punchesAt(40002), 3u);
}

TEST_F(UDPProbeScriptedLab, APunchToNobodyCompletesAtOnce) {
  EXPECT_LT(punch({}), 100ms);
  EXPECT_LT(punch({{test::StunLab::kServerAddress, 0}}), 100ms);
}

// The lab's "mac" side has no route to 203.0.113.9: those sends fail, the punch still ends.
TEST_F(UDPProbeScriptedLab, FailingSendsStillCompleteWithinASecond) {
  EXPECT_LT(punch({{"203.0.113.9", 40001}, {test::StunLab::kServerAddress, 40001}}), 1s);
  EXPECT_EQ(punchesAt(40001), 3u);
}

// A real STUN server on both ports: it sees the probe's own endpoint, as there is no NAT.
class UDPProbeCoturnLab : public UDPProbeLab {
 protected:
  void SetUp() override {
    UDPProbeLab::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access("/usr/bin/turnserver", X_OK) != 0) GTEST_SKIP() << "no coturn (scripts/setup)";
    for (const std::uint16_t port : {3478, 53}) {
      servers_.push_back(std::make_unique<test::CoturnServer>(
          lab_->net(), test::StunLab::kServerAddress, port, folder_.path()));
      ASSERT_TRUE(servers_.back()->answering(lab_->mac()));
    }
  }

  test::TempDir folder_;
  std::vector<std::unique_ptr<test::CoturnServer>> servers_;
};

TEST_F(UDPProbeCoturnLab, GivesTheProbesOwnEndpoint) {
  const STUN::Mapped own{test::StunLab::kMacAddress, localPort()};
  EXPECT_EQ(discover(false), Result(UDPProbe::Discovery{own, MappingKind::stable}));
  EXPECT_EQ(discover(true), Result(UDPProbe::Discovery{own, MappingKind::stable}));
}

}  // namespace
}  // namespace orva
