#pragma once

#include <cstdint>
#include <string>

#include "platform/net/host_resolver.h"

namespace orva {

class Settings;

// The public STUN server our probes ask, and how its name is looked up.
struct StunService {
  // The setting that names the server, and the name used when it is not set.
  static constexpr const char* kHostKey = "stunHost";
  static constexpr const char* kDefaultHost = "stun.orva.example";
  // The server is asked on both ports; the second tells how our NAT maps a second destination.
  static constexpr std::uint16_t kPort = 3478;
  static constexpr std::uint16_t kAlternatePort = 53;

  std::string host;
  net::HostResolverRef resolver;

  // The server the settings name (or the default one), looked up through `resolver`.
  static StunService fromSettings(const Settings& settings, net::HostResolverRef resolver);
};

}  // namespace orva
