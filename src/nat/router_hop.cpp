#include "nat/router_hop.h"

#include <array>
#include <chrono>
#include <type_traits>
#include <variant>

#include "nat/hop_probe.h"
#include "platform/crypto/secure_random.h"
#include "platform/net/icmp_socket.h"

namespace orva::RouterHop {
namespace {

using namespace std::chrono_literals;

// An echo goes out in every other turn, so a lost one is sent again.
constexpr int kTurns = 6;
constexpr auto kTurnWait = 400ms;
constexpr std::size_t kDatagramCapacity = 1500;

// Uniform from 1 to 65535.
std::uint16_t nonZeroRandom() {
  for (;;) {
    std::array<std::uint8_t, 2> drawn{};
    SecureRandom::fill(drawn);
    const auto value = static_cast<std::uint16_t>(drawn[0] << 8 | drawn[1]);
    if (value != 0) return value;
  }
}

// The router that reported our echo as expired, if this arrival is that report.
std::optional<std::string> expiredAt(const net::IcmpSocket::Arrival& arrival,
                                     std::uint16_t sequence) {
  return std::visit(
      [&](const auto& received) -> std::optional<std::string> {
        using Received = std::decay_t<decltype(received)>;
        if constexpr (std::is_same_v<Received, net::IcmpSocket::Datagram>) {
          if (HopProbe::isTimeExceeded(received.bytes, sequence)) return received.source;
        } else {
          if (HopProbe::isTimeExceeded(received, sequence)) return received.reporter;
        }
        return std::nullopt;
      },
      arrival);
}

}  // namespace

std::string target(const Settings& settings) {
  return settings.string(kTargetKey).value_or(kDefaultTarget);
}

std::optional<std::string> address(int hops, const PrimaryRoute& route, const std::string& target) {
  auto socket = net::IcmpSocket::open();
  if (!socket) return std::nullopt;
  socket->bindToInterface(route.interface);
  socket->setTimeToLive(hops);
  const auto sequence = nonZeroRandom();
  const auto identifier = nonZeroRandom();
  const auto echo = HopProbe::echoRequest(identifier, sequence);
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) (void)socket->send(target, echo);
    const auto arrival = socket->receive(kTurnWait, kDatagramCapacity);
    if (!arrival) continue;
    if (auto router = expiredAt(*arrival, sequence)) return router;
  }
  return std::nullopt;
}

}  // namespace orva::RouterHop
