#include "nat/punch_network.h"

namespace orva {

using namespace std::chrono_literals;

std::string_view text(PunchNetwork network) {
  switch (network) {
    case PunchNetwork::cellular: return "cellular";
    case PunchNetwork::direct: return "direct";
    case PunchNetwork::outside: return "outside";
  }
  return "direct";
}

Duration defaultReadyWait(PunchNetwork network) {
  switch (network) {
    case PunchNetwork::cellular: return 8s;
    case PunchNetwork::direct: return 2s;
    case PunchNetwork::outside: return 4s;
  }
  return 2s;
}

void apply(PunchNetwork /*network*/, net::UdpParameters& parameters, net::IpVersion version) {
  parameters.version = version;
}

net::UdpParameters udpParameters(PunchNetwork network, std::uint16_t localPort,
                                 net::IpVersion version) {
  net::UdpParameters parameters{.localPort = localPort, .reuseLocalEndpoint = true};
  apply(network, parameters, version);
  return parameters;
}

}  // namespace orva
