#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "nat/punch_network.h"
#include "nat/stun.h"
#include "nat/stun_exchange.h"
#include "nat/stun_service.h"
#include "platform/net/datagram_port.h"
#include "values/mapping_kind.h"
#include "values/remote_endpoint.h"

namespace orva {

// What our NAT shows of one local UDP port: the outside endpoint, and whether the NAT keeps it
// for a second destination. Every probe and punch goes out from the caller's datagram port (the
// punch listener's socket), so what STUN sees is where the phone's packets must go. Nothing is
// kept between calls; each call must be made on the port's queue and reports once, on it.
class UDPProbe {
 public:
  struct Discovery {
    STUN::Mapped mapped;  // always the answer from the server's first port
    MappingKind mapping = MappingKind::unknown;

    friend bool operator==(const Discovery&, const Discovery&) = default;
  };

  using Trace = StunExchange::Trace;
  using AskCompletion = StunExchange::Completion;
  using DiscoverCompletion = std::function<void(std::variant<Discovery, ProbeFailure> result)>;

  // One exchange with the STUN server's `serverPort`.
  static void ask(std::uint16_t serverPort, net::DatagramPortRef from, PunchNetwork network,
                  const StunService& service, Duration answerTimeout,
                  std::optional<Duration> readyWait, Trace trace, AskCompletion completion);

  // Asks port 3478, then port 53 from the same local port. A failed first question fails the
  // discovery; a failed second one only leaves the mapping unknown.
  static void discover(net::DatagramPortRef from, PunchNetwork network, const StunService& service,
                       Trace trace, DiscoverCompletion completion);

  // As `discover`, but the second question waits 1.0 s at most for its way out and `grace` for
  // its answer, or is skipped when `asksAlternatePort` is false.
  static void quickDiscover(net::DatagramPortRef from, PunchNetwork network,
                            const StunService& service, Duration grace, bool asksAlternatePort,
                            Trace trace, DiscoverCompletion completion);

  // Punches from the port towards each endpoint (see UdpPunch). The network applies to the
  // socket the caller opened; it is named here as the callers name it.
  static void punch(net::DatagramPortRef from, const std::vector<RemoteEndpoint>& to,
                    PunchNetwork network, std::function<void()> completion);

  // How two answers from one local port compare.
  static MappingKind judge(const STUN::Mapped& first, const STUN::Mapped& second);
};

}  // namespace orva
