#pragma once

#include <cstdint>

namespace orva::net {

enum class IpVersion { v4, v6 };

// How a UDP socket is opened: bound to every address of one IP version on `localPort` (0: any
// free port).
struct UdpParameters {
  std::uint16_t localPort = 0;
  // Lets the socket bind a port that another socket of the program holds or just held, so a
  // probe, the punches and a listener can all go out from the one local port.
  bool reuseLocalEndpoint = false;
  IpVersion version = IpVersion::v4;

  friend bool operator==(const UdpParameters&, const UdpParameters&) = default;
};

}  // namespace orva::net
