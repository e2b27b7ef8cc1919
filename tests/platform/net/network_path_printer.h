#pragma once

#include <ostream>

#include "platform/net/network_path.h"

namespace orva::net {

// Readable failures: "satisfied [lo/loopback,eth0/wiredEthernet] [192.168.1.1]".
inline void PrintTo(const NetworkPath& path, std::ostream* out) {
  *out << NetworkPath::text(path.status) << " [";
  const char* separator = "";
  for (const auto& interface : path.interfaces) {
    *out << separator << interface.name << "/" << NetworkPath::text(interface.type);
    separator = ",";
  }
  *out << "] [";
  separator = "";
  for (const auto& gateway : path.gateways) {
    *out << separator << gateway;
    separator = ",";
  }
  *out << "]";
}

}  // namespace orva::net
