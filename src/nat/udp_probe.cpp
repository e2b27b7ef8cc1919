#include "nat/udp_probe.h"

#include "nat/udp_punch.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr Duration kAnswerTimeout = 2s;
constexpr Duration kQuickReadyWait = 1s;

struct SecondQuestion {
  std::optional<Duration> readyWait;
  Duration answerTimeout;
};

// The first answer, then the second question as `second` says; the discovery never fails
// because of the second one.
void askTwice(net::DatagramPortRef from, PunchNetwork network, const StunService& service,
              std::optional<SecondQuestion> second, UDPProbe::Trace trace,
              UDPProbe::DiscoverCompletion completion) {
  auto afterFirst = [from, network, service, second, trace,
                     completion = std::move(completion)](StunExchange::Result first) mutable {
    if (const auto* failure = std::get_if<ProbeFailure>(&first)) {
      completion(*failure);
      return;
    }
    auto mapped = std::get<STUN::Mapped>(std::move(first));
    if (!second) {
      if (trace) {
        trace("STUN :" + std::to_string(StunService::kAlternatePort) + " skipped on mobile data");
      }
      completion(UDPProbe::Discovery{std::move(mapped), MappingKind::unknown});
      return;
    }
    auto afterSecond = [mapped, completion = std::move(completion)](StunExchange::Result other) {
      const auto* seen = std::get_if<STUN::Mapped>(&other);
      completion(UDPProbe::Discovery{mapped,
                                     seen ? UDPProbe::judge(mapped, *seen) : MappingKind::unknown});
    };
    UDPProbe::ask(StunService::kAlternatePort, from, network, service, second->answerTimeout,
                  second->readyWait, trace, std::move(afterSecond));
  };
  UDPProbe::ask(StunService::kPort, from, network, service, kAnswerTimeout, std::nullopt, trace,
                std::move(afterFirst));
}

}  // namespace

void UDPProbe::ask(std::uint16_t serverPort, net::DatagramPortRef from, PunchNetwork network,
                   const StunService& service, Duration answerTimeout,
                   std::optional<Duration> readyWait, Trace trace, AskCompletion completion) {
  StunExchange::start(std::move(from), service,
                      {.serverPort = serverPort,
                       .network = network,
                       .answerTimeout = answerTimeout,
                       .readyWait = readyWait,
                       .trace = std::move(trace)},
                      std::move(completion));
}

void UDPProbe::discover(net::DatagramPortRef from, PunchNetwork network, const StunService& service,
                        Trace trace, DiscoverCompletion completion) {
  askTwice(std::move(from), network, service, SecondQuestion{std::nullopt, kAnswerTimeout},
           std::move(trace), std::move(completion));
}

void UDPProbe::quickDiscover(net::DatagramPortRef from, PunchNetwork network,
                             const StunService& service, Duration grace, bool asksAlternatePort,
                             Trace trace, DiscoverCompletion completion) {
  std::optional<SecondQuestion> second;
  if (asksAlternatePort) second = SecondQuestion{kQuickReadyWait, grace};
  askTwice(std::move(from), network, service, second, std::move(trace), std::move(completion));
}

void UDPProbe::punch(net::DatagramPortRef from, const std::vector<RemoteEndpoint>& to,
                     PunchNetwork /*network*/, std::function<void()> completion) {
  UdpPunch::start(std::move(from), to, std::move(completion));
}

MappingKind UDPProbe::judge(const STUN::Mapped& first, const STUN::Mapped& second) {
  return first == second ? MappingKind::stable : MappingKind::changes;
}

}  // namespace orva
